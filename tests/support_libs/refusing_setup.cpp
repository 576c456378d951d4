// A data source setup library that refuses every request, as a driver's setup may.
#include <odbcinst.h>

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND, WORD, LPCSTR, LPCSTR) { return 0; }
