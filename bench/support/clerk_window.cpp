#include "support/clerk_window.h"

#include <QImage>

#include <X11/keysym.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kSliceMs = 100; // how often a wait looks at the program's progress
constexpr std::int64_t kSampleNs = 100'000'000; // the shortest span the processor's use is judged over
constexpr int kMostDowns = 5; // Down sent again at most this often, while it does nothing
constexpr int kDownIdleMs = 250; // the program idle this long with the line unchanged: Down did nothing
constexpr int kSettledLookMs = 1000; // learning a look: the program idle this long after the key

std::string lastLineOf(const std::string& file)
{
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

} // namespace

std::int64_t stallNs()
{
    const char* set = std::getenv("BENCH_STALL_MS");
    const long ms = set ? std::atol(set) : 0;
    return std::int64_t(ms > 0 ? ms : 10000) * 1'000'000;
}

WindowAreas readWindowAreas(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    RunningProgram probe(arguments, environment);
    WindowAreas areas;
    areas.line = readWatchedArea(probe, 60000).area;
    areas.subNumber = readWatchedArea(probe, 60000).area;
    probe.wait(60000);
    return areas;
}

void saveLook(const Look& look, const QRect& area, const std::string& file)
{
    if (look.size() != std::size_t(area.width()) * std::size_t(area.height()))
        return;
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            image.setPixel(x, y, look[std::size_t(y) * std::size_t(area.width()) + std::size_t(x)]);
    image.save(QString::fromStdString(file));
}

unsigned long subNumberKey(int key) { return key % 2 == 1 ? XK_BackSpace : XK_1 + unsigned(key / 2 % 9); }

int subNumberAfter(int key) { return key % 2 == 1 ? 0 : key / 2 % 9 + 1; }

// The processor time of the program's tree and of its X server, judged over spans of at least
// kSampleNs: a span in which they used more than 1 % of a processor (run or waiting for one)
// counts as busy, so that a blinking caret leaves a window idle.
struct Clerk::Activity {
    pid_t program;
    pid_t server;
    std::int64_t sampledNs = 0;
    std::int64_t used = 0;
    std::int64_t busyNs = 0;

    Activity(pid_t programPid, pid_t serverPid) : program(programPid), server(serverPid)
    {
        sampledNs = monotonicNs();
        used = total();
        busyNs = sampledNs;
    }

    std::int64_t total() const
    {
        SchedulerTimes times = treeSchedulerTimes(program);
        times += schedulerTimes(server);
        return times.runNs + times.waitingNs;
    }

    void sample()
    {
        const std::int64_t now = monotonicNs();
        if (now - sampledNs < kSampleNs)
            return;
        const std::int64_t nowUsed = total();
        if (nowUsed - used > (now - sampledNs) / 100)
            busyNs = now;
        sampledNs = now;
        used = nowUsed;
    }

    void markBusy()
    {
        sampledNs = busyNs = monotonicNs();
        used = total();
    }

    std::int64_t idleNs() const { return sampledNs - busyNs; }
};

Clerk::Clerk(XSession& x, pid_t server, const WindowAreas& areas) : x_(x), server_(server), areas_(areas) {}

Clerk::~Clerk() = default;

pid_t Clerk::pid() const { return program_ ? program_->pid() : -1; }

ProportionalMemory Clerk::memory() const { return treeProportionalMemory(pid()); }

Look Clerk::lineLook()
{
    lastLook_ = x_.pixels(window_, areas_.line);
    return lastLook_;
}

std::string Clerk::describe(const Look& look) const
{
    if (look.empty())
        return "nothing read";
    const Looks& known = looks_ ? *looks_ : learned_;
    if (look == known.beforePick)
        return "the line as before the pick";
    if (look == known.afterPick)
        return "the line Down leaves";
    for (std::size_t digit = 0; digit < known.withSubNumber.size(); ++digit)
        if (look == known.withSubNumber[digit])
            return "the line with Ed5 holding " + (digit == 0 ? std::string("nothing") : std::to_string(digit));
    return "a line of no known look";
}

std::string Clerk::lastSeen() const
{
    std::ostringstream seen;
    seen << "at " << (monotonicNs() - execNs_) / 1'000'000 << " ms from exec: ";
    if (window_ == 0)
        seen << (x_.newWindowCreated() ? "its window created, not yet drawn whole" : "no window created");
    else
        seen << "its window drawn " << (firstPaintNs_ - execNs_) / 1'000'000
             << " ms from exec, the address line showing " << describe(lastLook_);
    const std::vector<pid_t> tree = pid() > 0 ? processTree(pid()) : std::vector<pid_t>{};
    seen << "; " << tree.size() << " processes, " << treeSchedulerTimes(pid()).runNs / 1'000'000
         << " ms of processor time run";
    const std::string error = lastLineOf(errorFile_);
    if (!error.empty())
        seen << "; its last error line: " << error;
    return seen.str();
}

void Clerk::checkProgress(const char* stage)
{
    if (program_->pid() < 0 || program_->wait(0) != -1 || program_->pid() < 0)
        throw std::runtime_error(std::string(stage) + ": the program ended (" + lastSeen() + ")");
    activity_->sample();
    if (activity_->idleNs() >= stallNs())
        throw std::runtime_error(std::string(stage) + ": no progress for " + std::to_string(stallNs() / 1'000'000)
                                 + " ms (" + lastSeen() + ")");
}

void Clerk::startAndPick(const ClerkStart& start, const Looks* looks)
{
    looks_ = looks;
    errorFile_ = start.errorFile;
    x_.watchNewWindows();
    program_ = std::make_unique<RunningProgram>(start.arguments, start.environment, start.errorFile);
    execNs_ = program_->startedNs();
    activity_ = std::make_unique<Activity>(program_->pid(), server_);

    XWindow drawn = 0;
    while ((firstPaintNs_ = x_.waitForNewWindowDrawn(kSliceMs, &drawn)) == 0)
        checkProgress("waiting for the window's first paint");
    window_ = drawn;
    if (!looks)
        learned_.beforePick = x_.pixels(window_, areas_.line);
    // The first paint is there: the window manager's focus, and the clerk's key at once.
    x_.focus(window_);
    x_.sendKey(XK_Down);
    activity_->markBusy();

    if (looks) {
        for (;;) {
            const std::int64_t drawnNs = x_.waitForDrawing(window_, areas_.line, kSliceMs);
            if (drawnNs != 0 && lineLook() == looks->afterPick) {
                pickNs_ = drawnNs;
                break;
            }
            activity_->sample();
            if (activity_->idleNs() >= std::int64_t(kDownIdleMs) * 1'000'000 && extraDowns_ < kMostDowns
                && lineLook() == looks->beforePick) {
                ++extraDowns_;
                x_.sendKey(XK_Down);
                activity_->markBusy();
            }
            checkProgress("waiting for the line Down leaves");
        }
        cpuAtPickNs_ = treeSchedulerTimes(program_->pid()).runNs;
        windowCpuAtPickNs_ = schedulerTimes(program_->pid()).runNs;
        return;
    }
    // Learning the looks: whatever Down leaves, once the program is idle.
    learned_.afterPick = waitForNewLook(learned_.beforePick, "waiting for the line Down leaves");
    pickNs_ = monotonicNs();
    cpuAtPickNs_ = treeSchedulerTimes(program_->pid()).runNs;
    windowCpuAtPickNs_ = schedulerTimes(program_->pid()).runNs;
}

Look Clerk::waitForNewLook(const Look& old, const char* stage)
{
    activity_->markBusy();
    for (;;) {
        x_.pause(kSliceMs);
        activity_->sample();
        if (activity_->idleNs() >= std::int64_t(kSettledLookMs) * 1'000'000 && lineLook() != old)
            return lastLook_;
        checkProgress(stage);
    }
}

void Clerk::waitUntilIdle(int quietMs)
{
    activity_->markBusy();
    for (;;) {
        x_.pause(kSliceMs);
        activity_->sample();
        if (activity_->idleNs() >= std::int64_t(quietMs) * 1'000'000)
            return;
        // Busy all along is waited for; the stall check cannot fire while the program works.
        if (program_->pid() < 0 || program_->wait(0) != -1)
            throw std::runtime_error("waiting for the window to settle: the program ended (" + lastSeen() + ")");
    }
}

void Clerk::focusSubNumber()
{
    x_.click(window_, areas_.subNumber.center());
    x_.sync();
    waitUntilIdle(300);
}

void Clerk::learnSubNumberLooks()
{
    focusSubNumber();
    learned_.withSubNumber[0] = lineLook();
    for (int key = 0; key < 18; ++key) {
        x_.sendKey(subNumberKey(key));
        x_.sync();
        const Look before = lastLook_;
        const Look after = waitForNewLook(before, "learning the line's looks with Ed5's digits");
        Look& known = learned_.withSubNumber[std::size_t(subNumberAfter(key))];
        if (!known.empty() && known != after)
            throw std::runtime_error("Ed5 emptied twice left two different lines");
        known = after;
    }
}

std::vector<std::int64_t> Clerk::typeKeys(const Looks& looks, std::int64_t startNs, int count, std::int64_t intervalNs)
{
    looks_ = &looks;
    std::vector<std::int64_t> sent(std::size_t(count), 0), shown(std::size_t(count), 0);
    int sentCount = 0;
    int lastShown = -1; // every key up to this one has been shown
    activity_->markBusy();
    while (lastShown + 1 < count) {
        const std::int64_t nextKeyNs = sentCount < count ? startNs + sentCount * intervalNs : 0;
        const std::int64_t now = monotonicNs();
        if (sentCount < count && now >= nextKeyNs) {
            sent[std::size_t(sentCount)] = x_.sendKey(subNumberKey(sentCount));
            ++sentCount;
            continue;
        }
        const int waitMs = sentCount < count ? int((nextKeyNs - now + 999'999) / 1'000'000) : kSliceMs;
        const std::int64_t drawnNs = x_.waitForDrawing(window_, areas_.line, waitMs);
        if (drawnNs != 0) {
            const Look look = lineLook();
            // The earliest key not yet shown that leaves this look: it and every key before it
            // have been handled by the time it is drawn.
            for (int key = lastShown + 1; key < sentCount; ++key)
                if (look == looks.withSubNumber[std::size_t(subNumberAfter(key))]) {
                    for (int done = lastShown + 1; done <= key; ++done)
                        shown[std::size_t(done)] = drawnNs;
                    lastShown = key;
                    break;
                }
            activity_->markBusy();
        }
        if (sentCount == count)
            checkProgress("waiting for the keys typed into Ed5 to show in the line");
    }
    std::vector<std::int64_t> latencies;
    for (int key = 0; key < count; ++key)
        latencies.push_back(shown[std::size_t(key)] - sent[std::size_t(key)]);
    return latencies;
}

void Clerk::interrupt()
{
    kill(program_->pid(), SIGINT);
    activity_->markBusy();
    while (program_->pid() > 0) {
        program_->wait(kSliceMs);
        if (program_->pid() > 0)
            checkProgress("waiting for the program to end after an interrupt");
    }
}

int Clerk::close()
{
    x_.askToClose(window_);
    activity_->markBusy();
    for (;;) {
        const int code = program_->wait(kSliceMs);
        if (program_->pid() < 0)
            return code;
        checkProgress("waiting for the program to end after its window was asked to close");
    }
}

} // namespace bench
