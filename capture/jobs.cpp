// A video render split over several processes (see jobs.h).
#include "capture/jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// About two blocks of 640×480 frames.
constexpr std::size_t jobWriterLimitBytes = 2 * jobBlockFrames * 640 * 480 * 3;

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// False at the end of the input or on an error; `interrupted` is then set when a signal came.
bool readAll(int fd, void* buffer, std::size_t size, const volatile int* interrupted,
             bool* wasInterrupted, std::string* error)
{
    auto* data = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR) {
            if (interrupted != nullptr && *interrupted != 0) {
                *wasInterrupted = true;
                return false;
            }
            continue;
        }
        if (got < 0) {
            *error = std::string("cannot read from a worker: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            *error = "a worker stopped before the end of its frames";
            return false;
        }
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

}  // namespace

JobWriter::JobWriter(int fd) : fd_(fd), thread_([this] { writeLoop(); }) {}

JobWriter::~JobWriter()
{
    finish();
}

void JobWriter::writeLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty())
            return;
        std::vector<unsigned char> bytes = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const bool written = !failed_ && writeAll(fd_, bytes.data(), bytes.size());
        lock.lock();
        queuedBytes_ -= bytes.size();
        if (!written)
            failed_ = true;
        changed_.notify_all();
    }
}

bool JobWriter::send(const JobRecord& record, const unsigned char* rgb, std::size_t rgbSize,
                     const float* samples)
{
    std::vector<unsigned char> bytes(sizeof record + rgbSize +
                                     std::size_t(record.sampleCount) * sizeof(float));
    std::memcpy(bytes.data(), &record, sizeof record);
    if (rgbSize > 0)
        std::memcpy(bytes.data() + sizeof record, rgb, rgbSize);
    if (record.sampleCount > 0)
        std::memcpy(bytes.data() + sizeof record + rgbSize, samples,
                    std::size_t(record.sampleCount) * sizeof(float));
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || queuedBytes_ < jobWriterLimitBytes; });
    if (failed_)
        return false;
    queuedBytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    changed_.notify_all();
    return true;
}

bool JobWriter::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    return !failed_;
}

bool startJobWorker(const std::string& program, const std::vector<std::string>& arguments,
                    JobWorker* worker, std::string* error)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start a worker: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        // A worker never outlives the render it works for.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, 0);
        dup2(out[1], 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    worker->pid = pid;
    worker->fd = out[0];
    return true;
}

bool readJobRecord(JobWorker* worker, const JobRecordLimits& limits, JobRecord* record,
                   std::vector<unsigned char>* rgb, std::vector<float>* samples,
                   const volatile int* interrupted, std::string* error)
{
    bool wasInterrupted = false;
    if (!readAll(worker->fd, record, sizeof *record, interrupted, &wasInterrupted, error))
        return false;
    if (record->kind == 'F') {
        // The sizes come from another process: they are checked before any buffer is sized
        // from them.
        if (record->width != limits.width || record->height != limits.height ||
            record->sampleCount > limits.maxSampleCount || record->sampleCount % 2 != 0) {
            *error = "a worker wrote a frame of another size than asked";
            return false;
        }
        rgb->resize(std::size_t(record->width) * record->height * 3);
        samples->resize(record->sampleCount);
        return readAll(worker->fd, rgb->data(), rgb->size(), interrupted, &wasInterrupted, error) &&
               readAll(worker->fd, samples->data(), samples->size() * sizeof(float), interrupted,
                       &wasInterrupted, error);
    }
    if (record->kind != 'S' && record->kind != 'E') {
        *error = "a worker wrote something that is not a frame";
        return false;
    }
    if (record->kind == 'S' &&
        (record->sampleRate < minSampleRate || record->sampleRate > maxSampleRate)) {
        *error = "a worker started with a sample rate out of range";
        return false;
    }
    return true;
}

void stopJobWorkers(std::vector<JobWorker>* workers)
{
    for (JobWorker& worker : *workers) {
        if (worker.fd >= 0)
            close(worker.fd);
        worker.fd = -1;
        if (worker.pid > 0)
            kill(worker.pid, SIGTERM);
    }
    for (JobWorker& worker : *workers) {
        if (worker.pid > 0)
            while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        worker.pid = -1;
    }
}

std::string describeWorkerEnd(JobWorker* worker)
{
    if (worker->pid <= 0)
        return "ended";
    int status = 0;
    pid_t reaped = 0;
    // Up to 5 s: a worker that has closed its output is on its way out.
    for (int tries = 0; tries < 500; ++tries) {
        reaped = waitpid(worker->pid, &status, WNOHANG);
        if (reaped != 0 || (reaped < 0 && errno != EINTR))
            break;
        usleep(10000);
    }
    if (reaped != worker->pid)
        return "stopped sending its frames";
    worker->pid = -1;
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        std::string text = std::string("was killed by ") +
                           (signalNumber == SIGKILL ? "SIGKILL" : strsignal(signalNumber));
        if (signalNumber == SIGKILL)
            text += ", as the kernel kills a process when memory runs out (see dmesg; give fewer "
                    "--jobs)";
        return text;
    }
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}
