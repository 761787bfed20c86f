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

void WorkerThread::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_job != nullptr; });
        if (m_quit) {
            return;
        }
        SideJob* job = m_job;
        lock.unlock();
        job->Run();
        lock.lock();
        m_job = nullptr;
        m_done.notify_all();
    }
}

bool HasSecondCore()
{
    static const bool two = kHasWorkerThreads && std::thread::hardware_concurrency() >= 2;
    return two;
}

void SideHelper::Run(SideJob& first, SideJob& second)
{
    std::unique_lock<std::mutex> lock(m_busy, std::try_to_lock);
    if (!lock.owns_lock() || !m_worker.HasThread()) {
        // Another thread's work has the helper (a frame drawn during the pump's pause while the
        // window copies the one before), or there is no helper: the two halves are independent.
        first.Run();
        second.Run();
        return;
    }
    m_worker.Start(&second);
    // Leaves only once the helper is done with `second`, however `first` ends.
    struct WaitOnLeaving {
        WorkerThread& worker;
        ~WaitOnLeaving() { worker.Wait(); }
    } waitOnLeaving{m_worker};
    first.Run();
}

void RunSideBySide(SideJob& first, SideJob& second)
{
    if (!HasSecondCore()) {
        first.Run();
        second.Run();
        return;
    }
    static SideHelper helper;
    helper.Run(first, second);
}
