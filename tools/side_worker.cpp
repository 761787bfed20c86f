#include "tools/side_worker.h"

#include <atomic>
#include <exception>
#include <system_error>

#include "tools/verify.h"

namespace {

std::atomic<bool> g_refuseThreads{false};

}  // namespace

void RefuseThreadsForTesting(bool refuse) { g_refuseThreads = refuse; }

WorkerThread::WorkerThread() noexcept
{
    if constexpr (kHasWorkerThreads) {
        // Here rather than in the member's initializer, so that the thread starts once every
        // member it uses is made.
        try {
            if (g_refuseThreads) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::exception&) {
            // std::system_error without a thread to be had, std::bad_alloc without the memory
            // for one: HasThread says so.
        }
    }
}

WorkerThread::~WorkerThread()
{
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WorkerThread::Start(SideJob* job)
{
    TORVELLE_VERIFY(m_thread.joinable());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A job started over another would leave the first one's owner waiting for the wrong
        // job, and the first job's memory in use after its owner is gone.
        TORVELLE_VERIFY(m_job == nullptr);
        m_job = job;
    }
    m_wake.notify_one();
}

void WorkerThread::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_job == nullptr; });
}

bool WorkerThread::WaitFor(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, limit, [this] { return m_job == nullptr; });
}

bool WorkerThread::Retract(SideJob* job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_job != job || m_running) {
        return false;
    }
    m_job = nullptr;
    m_done.notify_all();
    return true;
}

void WorkerThread::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_job != nullptr; });
        if (m_quit) {
            return;
        }
        SideJob* job = m_job;
        m_running = true;
        lock.unlock();
        job->Run();
        lock.lock();
        m_running = false;
        m_job = nullptr;
        m_done.notify_all();
    }
}

bool HasSecondCore()
{
    static const bool two = kHasWorkerThreads && std::thread::hardware_concurrency() >= 2;
    return two;
}

namespace {

// The pieces of one Share call, taken in order by whichever thread is free.
class UnitQueue final : public SideJob {
public:
    UnitQueue(int units, UnitJob& run) : m_units(units), m_run(run) {}

    // Runs pieces until none is left to take.
    void Run() override
    {
        for (int unit = m_next.fetch_add(1, std::memory_order_relaxed); unit < m_units;
             unit = m_next.fetch_add(1, std::memory_order_relaxed)) {
            m_run.RunUnit(unit);
        }
    }

private:
    std::atomic<int> m_next{0};
    int m_units;
    UnitJob& m_run;
};

void RunUnitsHere(int units, UnitJob& run)
{
    for (int unit = 0; unit < units; ++unit) {
        run.RunUnit(unit);
    }
}

SideHelper& ProgramHelper()
{
    static SideHelper helper;
    return helper;
}

}  // namespace

void SideHelper::Share(int units, UnitJob& run)
{
    std::unique_lock<std::mutex> lock(m_busy, std::try_to_lock);
    if (units < 2 || !lock.owns_lock() || !m_worker.HasThread()) {
        RunUnitsHere(units, run);
        return;
    }
    UnitQueue queue(units, run);
    m_worker.Start(&queue);
    // Leaves only once the helper is done with the queue, which lives here; a helper that has
    // not begun it by then never will.
    struct TakeBackOnLeaving {
        WorkerThread& worker;
        UnitQueue* queue;
        ~TakeBackOnLeaving()
        {
            if (!worker.Retract(queue)) {
                worker.Wait();
            }
        }
    } takeBack{m_worker, &queue};
    queue.Run();
}

void RunShared(int units, UnitJob& run)
{
    if (!HasSecondCore()) {
        RunUnitsHere(units, run);
        return;
    }
    ProgramHelper().Share(units, run);
}
