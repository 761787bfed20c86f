#pragma once

// Work that a frame splits in two, one half on the calling thread and one on a helper thread.
class SideJob {
public:
    virtual void Run() = 0;

protected:
    ~SideJob() = default;
};

// Whether the machine has a second core for the helper thread.
bool HasSecondCore();

// Runs `first` on the calling thread and `second` on the helper thread, made on first use and
// kept for the program's life, and returns when both are done. One call at a time uses the
// helper; nothing is allocated after its first use. Without a second core both run here, first
// then second.
void RunSideBySide(SideJob& first, SideJob& second);

// A callable, such as a lambda, as a job.
template <class Call>
class CallJob final : public SideJob {
public:
    explicit CallJob(Call& call) : m_call(call) {}
    void Run() override { m_call(); }

private:
    Call& m_call;
};

// RunSideBySide for two callables, kept on the caller's stack.
template <class First, class Second>
void RunCallsSideBySide(First first, Second second)
{
    CallJob<First> firstJob(first);
    CallJob<Second> secondJob(second);
    RunSideBySide(firstJob, secondJob);
}
