// A video render split over several processes of this program. The stretch of frames is cut into
// blocks of jobBlockFrames; worker k of N draws blocks k, k + N, k + 2N, … and fast-forwards
// through the others (the music and the scenes' steps run, nothing is drawn), so every worker
// holds the show exactly as a single render would at each of its frames. The process that
// started the workers reads the blocks back in order and feeds them to the one encoder: the file
// is the same for any number of workers.
//
// A worker sends records on its standard output. Each starts with a JobRecord:
//   'S' once, before any frame: sampleRate and estimatedFrames (the show's length in frames);
//   'F' one drawn frame: width × height × 3 bytes of RGB (top row first), then sampleCount
//       floats of interleaved stereo sound, the sound of that frame;
//   'E' the show ended by itself: frames is the number of frames it ran.
// A worker that fails says so on stderr and exits with 1.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr std::uint64_t jobBlockFrames = 30;

struct JobRecord {
    std::uint32_t kind = 0;  // 'S', 'F' or 'E'
    std::uint32_t sampleRate = 0;
    std::uint16_t width = 0, height = 0;
    std::uint32_t sampleCount = 0;
    std::uint64_t frames = 0;  // 'S': the estimate; 'E': the frames run
};

// The worker (0 … jobs − 1) that draws frame `n` of a stretch starting at frame `first`.
inline unsigned jobOfFrame(std::uint64_t n, std::uint64_t first, unsigned jobs)
{
    return unsigned(((n - first) / jobBlockFrames) % jobs);
}

// The worker's side: records are queued and written by a thread of their own, so the worker
// draws on while the parent is still busy with another worker's block. At most
// jobWriterLimitBytes wait; beyond that the worker waits for the parent.
class JobWriter {
public:
    explicit JobWriter(int fd);
    ~JobWriter();
    // False once a write has failed (the parent has gone).
    bool send(const JobRecord& record, const unsigned char* rgb = nullptr,
              std::size_t rgbSize = 0, const float* samples = nullptr);
    // Writes everything queued; false when a write failed.
    bool finish();

private:
    void writeLoop();
    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<unsigned char>> queue_;
    std::size_t queuedBytes_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::thread thread_;
};

struct JobWorker {
    pid_t pid = -1;
    int fd = -1;  // the read end of its output
};

// Starts `program` with `arguments` as a worker whose standard output is a pipe to us; it gets
// SIGTERM if this process dies. False, with `error` set, when it cannot be started.
bool startJobWorker(const std::string& program, const std::vector<std::string>& arguments,
                    JobWorker* worker, std::string* error);
// What the records of a render may hold: 'F' frames of exactly width × height and at most
// maxSampleCount floats of sound (none before the sample rate is known), 'S' a sample rate
// within [minSampleRate, maxSampleRate].
struct JobRecordLimits {
    std::uint16_t width = 0, height = 0;
    std::uint32_t maxSampleCount = 0;
};
constexpr std::uint32_t minSampleRate = 8000, maxSampleRate = 384000;

// Reads one record (and, for 'F', its picture and sound into `rgb` and `samples`). Returns
// false with `error` set when the worker's output ends early or is not a record within
// `limits` (checked before anything is sized from it); a read broken by a signal returns false
// with `*interrupted` set when it is.
bool readJobRecord(JobWorker* worker, const JobRecordLimits& limits, JobRecord* record,
                   std::vector<unsigned char>* rgb, std::vector<float>* samples,
                   const volatile int* interrupted, std::string* error);
// How a worker whose output ended early ended: "was killed by SIGKILL (…)", "exited with
// status 1"; waits a few seconds for it (it is going, its output has closed) and reaps it.
std::string describeWorkerEnd(JobWorker* worker);
// Ends the workers (SIGTERM) and waits for them.
void stopJobWorkers(std::vector<JobWorker>* workers);
