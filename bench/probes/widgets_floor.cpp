// The least a start of the entry window costs with its widgets: the same 24 plain Qt widgets
// at the entry window's places, with its fonts, shown with no data and left open until it is
// ended (probes/bare_window.h).
#include "probes/bare_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    probe::BareWindow form;
    form.window.show();
    return QApplication::exec();
}
