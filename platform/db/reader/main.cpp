// The engine's table reader program: project1-reader SOCKET DATA_SOURCE DATABASE_FILE
// BYTES_PER_CHARACTER DRIVER (an empty DATABASE_FILE: the one the data source names; an empty
// DRIVER: the one it names).
// The engine starts it; nobody else needs to.
#include "platform/db/reader/table_reader.h"

#include <dlfcn.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>

// mdbtools decodes Access text as UCS-2LE, which refuses the surrogate pairs that carry the
// characters beyond U+FFFF; the file's text is UTF-16LE. The driver's converters are made
// here, so the reader hands the driver the UTF-16LE one instead. Every other conversion is
// passed through unchanged.
extern "C" iconv_t iconv_open(const char* toCode, const char* fromCode)
{
    using Open = iconv_t (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
    const auto widened = [](const char* code) { return std::strcmp(code, "UCS-2LE") == 0 ? "UTF-16LE" : code; };
    return next(widened(toCode), widened(fromCode));
}

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    return db::reader::runTableReader(std::atoi(argv[1]), QString::fromUtf8(argv[2]), QByteArray(argv[3]),
                                      std::atoi(argv[4]), QByteArray(argv[5]));
}
