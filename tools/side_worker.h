#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Whether this build runs work on threads besides the calling one, as the build says
// (TORVELLE_THREADS): the desktop and the browser's threaded program do; the browser's
// one-thread program has no second thread. The core asks this before it makes a thread, never
// what the toolchain or the machine reports.
#if !defined(TORVELLE_THREADS)
#error "the build must say whether it has worker threads (TORVELLE_THREADS=0 or 1)"
#endif
inline constexpr bool kHasWorkerThreads = TORVELLE_THREADS != 0;

// The most helper threads a SideHelper makes, as the build says (TORVELLE_MAX_HELPERS): the
// desktop and the browser's threaded program take up to seven beside the calling thread where
// the machine has the cores.
#if !defined(TORVELLE_MAX_HELPERS)
#define TORVELLE_MAX_HELPERS 7
#endif
inline constexpr int kMaxHelpers = TORVELLE_MAX_HELPERS;
static_assert(kMaxHelpers >= 1);

// Work handed to another thread: a whole frame drawn ahead (WorkerThread), or the queue of a
// frame's pieces (SideHelper::Share).
class SideJob {
public:
    virtual void Run() = 0;

protected:
    ~SideJob() = default;
};

// Work cut into pieces numbered 0 to units - 1 (RunShared), which may run on any of the threads.
class UnitJob {
public:
    virtual void RunUnit(int unit) = 0;

protected:
    ~UnitJob() = default;
};

// A thread that runs one job at a time, handed to it by pointer. It is made with the object and
// joined when the object goes; between jobs it sleeps. Nothing is allocated after it is made.
// When no thread can be had (a build without worker threads, a system out of threads or
// memory) the object is made all the same, without one: HasThread tells, and the owner does
// the work itself.
class WorkerThread {
public:
    WorkerThread() noexcept;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool HasThread() const { return m_thread.joinable(); }

    // Starts `job`, which must live until Wait returns. The worker must have its thread and be
    // idle. The job must not throw: the program ends if it does.
    void Start(SideJob* job);
    // Returns once the job last started is done; at once when none runs.
    void Wait();
    // Waits at most `limit` for the job last started; whether it is done.
    bool WaitFor(std::chrono::milliseconds limit);
    // Takes `job` back when the thread has not begun it yet: true then, and the job will not
    // run. False when it runs or has run; Wait for it then.
    bool Retract(SideJob* job);

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    SideJob* m_job = nullptr;
    bool m_running = false;  // m_job has been begun
    bool m_quit = false;
    std::thread m_thread;
};

// For tests: while on, every WorkerThread made from then on finds no thread, as when the
// system has none to give.
void RefuseThreadsForTesting(bool refuse);

// Whether frame work is shared with helper threads: the build has worker threads and the
// process a second core (the cores of its affinity mask, where the system has one).
bool HasSecondCore();

// How many threads share a frame's pieces (RunShared): the calling thread and the program's
// helpers, one fewer than the process's cores and at most kMaxHelpers; 1 without a second core.
int SharedThreads();

// Shares work cut into pieces between the calling thread and helper threads of its own, made
// with the object. One call at a time uses the helpers: a call made while another thread's call
// holds them runs every piece on its own thread, in order, rather than wait, and so does every
// call when no helper could be made. Nothing is allocated after the helpers are made.
class SideHelper {
public:
    // With `helpers` threads, clamped to 1..kMaxHelpers; fewer when the system has no more.
    explicit SideHelper(int helpers = 1);
    SideHelper(const SideHelper&) = delete;
    SideHelper& operator=(const SideHelper&) = delete;

    bool HasThread() const { return m_threads > 0; }
    // The helpers that were made.
    int Helpers() const { return m_threads; }

    // Runs `units` pieces of work, each once, taken one at a time in order by this thread and
    // the helpers, whichever is free: a core taken by another program holds back at most the
    // piece its thread has begun, never a fixed share. Returns once every piece is done; a
    // helper that has not woken by then is not waited for. A piece must not throw on a
    // helper; one that throws here ends the call once the helpers are done with their pieces.
    void Share(int units, UnitJob& run);

private:
    std::mutex m_busy;
    std::optional<WorkerThread> m_workers[kMaxHelpers];
    int m_threads = 0;  // m_workers[0, m_threads) have their thread
};

// Runs `units` pieces of `run` shared between the calling thread and the program's helpers (see
// SideHelper::Share), and returns when all are done. Without a second core, or while another
// thread's call holds the helpers, all run here in order.
void RunShared(int units, UnitJob& run);

// A callable, such as a lambda, as a job.
template <class Call>
class CallJob final : public SideJob {
public:
    explicit CallJob(Call& call) : m_call(call) {}
    void Run() override { m_call(); }

private:
    Call& m_call;
};

// A callable taking the piece's number, as work in pieces.
template <class Call>
class CallUnits final : public UnitJob {
public:
    explicit CallUnits(Call& call) : m_call(call) {}
    void RunUnit(int unit) override { m_call(unit); }

private:
    Call& m_call;
};

// RunShared for a callable taking the piece's number, kept on the caller's stack.
template <class Call>
void RunCallShared(int units, Call call)
{
    CallUnits<Call> job(call);
    RunShared(units, job);
}
