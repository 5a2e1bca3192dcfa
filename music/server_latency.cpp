// The sound server's report of the show's own stream (music/server_latency.h), through the
// PulseAudio client library loaded at run time. The watch's thread owns a main loop and a
// context of its own; it asks for the list of playback streams every interval and hands on what
// the server says of the one this process plays. Nothing of the library is touched on any other
// thread, so no lock of the library's is needed.
#include "music/server_latency.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <unistd.h>

#include "music/pulse_client.h"
#endif

using Clock = std::chrono::steady_clock;

struct ServerLatencyWatch::Running {
    std::thread thread;
    std::atomic<bool> quit{false};
    std::atomic<ServerWatchState> state{ServerWatchState::starting};
#if defined(__linux__)
    const pulse::Library* library = nullptr;
#endif
};

ServerLatencyWatch::ServerLatencyWatch() = default;

ServerLatencyWatch::~ServerLatencyWatch()
{
    stop();
}

ServerWatchState ServerLatencyWatch::state() const
{
    return running_ != nullptr ? running_->state.load() : ServerWatchState::starting;
}

#if defined(__linux__)

namespace {

// The library, loaded on first use and kept (null when it cannot be). SHOW_TEST_PULSE_LIBRARY
// names another file to load in its place (test-only: a name that does not load stands for a
// system without the library); the watch's starts are on the music layer's one thread of calls.
const pulse::Library* loadLibrary()
{
    const char* test = std::getenv("SHOW_TEST_PULSE_LIBRARY");
    const std::string name = test != nullptr ? test : "libpulse.so.0";
    static std::string loadedName;
    static const pulse::Library* loaded = nullptr;
    if (loaded != nullptr && name == loadedName)
        return loaded;
    loaded = [&name] () -> const pulse::Library* {
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        static pulse::Library library;
        bool complete = true;
        const auto find = [handle, &complete](auto& function, const char* symbolName) {
            void* symbol = dlsym(handle, symbolName);
            complete = complete && symbol != nullptr;
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
        };
        find(library.mainloopNew, "pa_mainloop_new");
        find(library.mainloopFree, "pa_mainloop_free");
        find(library.mainloopGetApi, "pa_mainloop_get_api");
        find(library.mainloopPrepare, "pa_mainloop_prepare");
        find(library.mainloopPoll, "pa_mainloop_poll");
        find(library.mainloopDispatch, "pa_mainloop_dispatch");
        find(library.contextNew, "pa_context_new");
        find(library.contextConnect, "pa_context_connect");
        find(library.contextGetState, "pa_context_get_state");
        find(library.contextDisconnect, "pa_context_disconnect");
        find(library.contextUnref, "pa_context_unref");
        find(library.contextGetSinkInputInfoList, "pa_context_get_sink_input_info_list");
        find(library.contextGetClientInfoList, "pa_context_get_client_info_list");
        find(library.operationGetState, "pa_operation_get_state");
        find(library.operationCancel, "pa_operation_cancel");
        find(library.operationUnref, "pa_operation_unref");
        find(library.propertyListGets, "pa_proplist_gets");
        if (!complete) {
            dlclose(handle);
            return nullptr;
        }
        return &library;
    }();
    loadedName = name;
    return loaded;
}

// One round's answer: the clients of this process, then the streams, filled in by the lists'
// callbacks (the server answers requests in order).
struct ListAnswer {
    const pulse::Library* library = nullptr;
    std::string processId;
    std::vector<std::uint32_t> clients;  // of this process
    bool clientsEnded = false;
    bool ended = false;
    bool found = false;
    std::uint32_t index = 0;
    ServerStreamReport report;
};

bool ofThisProcess(const ListAnswer& answer, pulse::PropertyList* properties)
{
    const char* pid =
        properties != nullptr ? answer.library->propertyListGets(properties, pulse::processIdProperty) : nullptr;
    return pid != nullptr && answer.processId == pid;
}

void onClient(pulse::Context*, const pulse::ClientInfo* info, int last, void* user)
{
    ListAnswer& answer = *static_cast<ListAnswer*>(user);
    if (last != 0 || info == nullptr)
        answer.clientsEnded = true;
    else if (ofThisProcess(answer, info->properties))
        answer.clients.push_back(info->index);
}

void onSinkInput(pulse::Context*, const pulse::SinkInputInfo* info, int last, void* user)
{
    ListAnswer& answer = *static_cast<ListAnswer*>(user);
    if (last != 0 || info == nullptr) {
        answer.ended = true;
        answer.report.answeredAt = Clock::now();
        return;
    }
    const bool ours = ofThisProcess(answer, info->properties) ||
                      std::find(answer.clients.begin(), answer.clients.end(), info->client) != answer.clients.end();
    // Of several streams of this process (a device opened again), the newest.
    if (!ours || (answer.found && info->index < answer.index))
        return;
    answer.found = true;
    answer.index = info->index;
    answer.report.bufferSeconds = info->bufferUsec / 1e6;
    answer.report.sinkSeconds = info->sinkUsec / 1e6;
    answer.report.corked = info->corked != 0;
}

// The longest the thread waits in one poll, so that it sees `quit` soon without a wake-up.
constexpr int pollWaitUsec = 50000;

void watch(ServerLatencyWatch::Running& run, std::chrono::milliseconds interval,
           const ServerLatencyWatch::Receiver& receive)
{
    const pulse::Library& pa = *run.library;
    pulse::Mainloop* mainloop = pa.mainloopNew();
    if (mainloop == nullptr) {
        run.state = ServerWatchState::noServer;
        return;
    }
    pulse::Context* context = pa.contextNew(pa.mainloopGetApi(mainloop), "zolda-qvx latency");
    // The server the library finds as any client does (PULSE_SERVER, the user's runtime
    // folder); never one started for the purpose.
    if (context == nullptr || pa.contextConnect(context, nullptr, pulse::contextNoAutospawn, nullptr) < 0)
        run.state = ServerWatchState::noServer;
    pulse::Operation* clientList = nullptr;
    pulse::Operation* operation = nullptr;
    ListAnswer answer;
    answer.library = &pa;
    answer.processId = std::to_string(getpid());
    Clock::time_point next = Clock::now();
    while (!run.quit && run.state != ServerWatchState::noServer) {
        const int contextState = pa.contextGetState(context);
        if (contextState == pulse::contextFailed || contextState == pulse::contextTerminated) {
            run.state = ServerWatchState::noServer;
            break;
        }
        if (clientList != nullptr && answer.clientsEnded) {
            pa.operationUnref(clientList);
            clientList = nullptr;
        }
        if (operation != nullptr && answer.ended && clientList == nullptr) {
            pa.operationUnref(operation);
            operation = nullptr;
            // No stream has no queue at all: a figure of 0 is one the server does not know.
            const bool figure = answer.report.bufferSeconds > 0.0 || answer.report.sinkSeconds > 0.0;
            run.state = !answer.found ? ServerWatchState::noStream
                        : figure      ? ServerWatchState::reporting
                                      : ServerWatchState::noFigure;
            if (run.state == ServerWatchState::reporting)
                receive(answer.report);
        }
        const Clock::time_point now = Clock::now();
        if (contextState == pulse::contextReady && operation == nullptr && now >= next) {
            const std::string processId = answer.processId;
            answer = ListAnswer{};
            answer.library = &pa;
            answer.processId = processId;
            answer.report.askedAt = now;
            clientList = pa.contextGetClientInfoList(context, onClient, &answer);
            operation = pa.contextGetSinkInputInfoList(context, onSinkInput, &answer);
            next = now + interval;
            if (clientList == nullptr || operation == nullptr) {
                run.state = ServerWatchState::noServer;
                break;
            }
        }
        const auto untilNext = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
        const int wait = operation != nullptr ? pollWaitUsec
                                              : static_cast<int>(std::clamp<long long>(untilNext, 0, pollWaitUsec));
        if (pa.mainloopPrepare(mainloop, wait) < 0 || pa.mainloopPoll(mainloop) < 0 ||
            pa.mainloopDispatch(mainloop) < 0)
            break;
    }
    for (pulse::Operation* running : {clientList, operation})
        if (running != nullptr) {
            pa.operationCancel(running);
            pa.operationUnref(running);
        }
    if (context != nullptr) {
        pa.contextDisconnect(context);
        pa.contextUnref(context);
    }
    pa.mainloopFree(mainloop);
}

}  // namespace

void ServerLatencyWatch::start(std::chrono::milliseconds interval, Receiver receive)
{
    stop();
    running_ = std::make_unique<Running>();
    running_->library = loadLibrary();
    if (running_->library == nullptr) {
        running_->state = ServerWatchState::noLibrary;
        return;
    }
    Running& run = *running_;
    try {
        run.thread = std::thread([&run, interval, receive = std::move(receive)] { watch(run, interval, receive); });
    } catch (...) {
        run.state = ServerWatchState::noServer;
    }
}

void ServerLatencyWatch::stop()
{
    if (running_ == nullptr)
        return;
    running_->quit = true;
    // The thread sees `quit` after its poll's wait at the latest.
    if (running_->thread.joinable())
        running_->thread.join();
}

#else

// No PulseAudio-protocol server on this system: nothing is ever reported.
void ServerLatencyWatch::start(std::chrono::milliseconds, Receiver)
{
    stop();
    running_ = std::make_unique<Running>();
    running_->state = ServerWatchState::noLibrary;
}

void ServerLatencyWatch::stop() {}

#endif
