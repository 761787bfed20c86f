#include "field/side_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The helper thread. A call hands it a pointer to a job on the caller's stack and waits for it.
class SideWorker {
public:
    SideWorker() : m_thread([this] { Loop(); }) {}

    ~SideWorker()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    SideWorker(const SideWorker&) = delete;
    SideWorker& operator=(const SideWorker&) = delete;

    void Start(SideJob* job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = job;
        }
        m_wake.notify_one();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_job == nullptr; });
    }

private:
    void Loop()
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
            m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    SideJob* m_job = nullptr;
    bool m_quit = false;
    std::thread m_thread;  // last, so that it starts after the members it uses are made
};

}  // namespace

bool HasSecondCore()
{
    static const bool two = std::thread::hardware_concurrency() >= 2;
    return two;
}

void RunSideBySide(SideJob& first, SideJob& second)
{
    if (!HasSecondCore()) {
        first.Run();
        second.Run();
        return;
    }
    static std::mutex busy;
    static SideWorker worker;
    const std::lock_guard<std::mutex> lock(busy);
    worker.Start(&second);
    first.Run();
    worker.Wait();
}
