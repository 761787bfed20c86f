#include "hosts/common/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGINT first: the handler gives it back its default action.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signal{0};
// The pipe that wakes a waiting loop: the handler writes a byte into g_wake[1].
int g_wake[2] = {-1, -1};
// Which of kStopSignals have the handler.
std::atomic<bool> g_caught[std::size(kStopSignals)] = {};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free data");

void OnStopSignal(int signal)
{
    const int saved = errno;
    // A second Ctrl+C ends the program at once. SIGTERM and SIGHUP come again without anyone
    // asking (a closed terminal sends SIGHUP twice, a session's end SIGTERM and then SIGHUP):
    // they are only noted, so that they cannot cut a recording short.
    if (g_caught[0]) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGINT, &fallback, nullptr);
    }
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    if (g_wake[1] >= 0) {
        const char byte = 1;
        (void)!::write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

void CatchStopSignals()
{
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wake[0] = g_wake[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // While the handler runs, the other stop signals wait.
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    // Interrupted calls go on: the waits that matter watch StopSignalDescriptor.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        struct sigaction old {};
        if (g_caught[i] || ::sigaction(kStopSignals[i], nullptr, &old) != 0 ||
            old.sa_handler == SIG_IGN) {
            continue;
        }
        // Marked first: the handler may run as soon as it is in place.
        g_caught[i] = true;
        if (::sigaction(kStopSignals[i], &action, nullptr) != 0) {
            g_caught[i] = false;
        }
    }
}

int StopSignal() { return g_signal.load(); }

int StopSignalDescriptor() { return g_wake[0]; }

void EndByStopSignal(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}
