// The program as it starts, with one addition through the start's hook: once the message loop
// runs (the show event, and with it the city list, done) it prints the CLOCK_MONOTONIC time
// and closes the window.
#include "app/application.h"
#include "ui/TForm1.h"

#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    app::RunHooks hooks;
    hooks.whenRunning = [](TForm1& form) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        if (form.CB_city->count() == 0)
            std::fprintf(stderr, "the city list is empty\n");
        form.close();
    };
    return app::run(argc, argv, hooks);
}
