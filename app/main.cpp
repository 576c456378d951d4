#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --help and --version are answered as every command answers them; every other argument is
// ignored. -1: neither was asked for.
int answeredOption(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("taiwan-address-entry %s\n", PROJECT1_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: taiwan-address-entry\n"
                    "Opens the window in which a postal address in Taiwan is entered part by part and\n"
                    "copied as one line. It takes no arguments; other arguments are ignored.\n"
                    "  --help     shows this text\n"
                    "  --version  shows the version\n");
        return 0;
    }
    return -1;
}

bool named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Without a display Qt would abort; a platform named for Qt is left to it.
bool hasGraphicalSession(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    return named("QT_QPA_PLATFORM") || named("DISPLAY") || named("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    if (const int answered = answeredOption(argc, argv); answered >= 0)
        return answered;
    if (!hasGraphicalSession(argc, argv)) {
        std::fprintf(stderr,
                     "taiwan-address-entry: the program needs a graphical session (X11 or Wayland): "
                     "neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        return 1;
    }
    return app::run(argc, argv);
}
