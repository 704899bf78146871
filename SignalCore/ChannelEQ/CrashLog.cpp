#include "SignalCore/ChannelEQ/CrashLog.h"

#include <mutex>
#include <pthread.h>

namespace Quendra::DSP {

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

BreadcrumbSink& Sink() {
    static BreadcrumbSink sink;
    return sink;
}

} // namespace

BreadcrumbSink SetBreadcrumbSink(BreadcrumbSink sink) {
    std::lock_guard lock(SinkMutex());
    BreadcrumbSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

void EqBreadcrumb(const char* message) {
    try {
        std::lock_guard lock(SinkMutex());
        if (Sink()) {
            Sink()("Thread " + std::to_string(static_cast<unsigned long long>(pthread_self())) + ": " +
                   (message ? message : ""));
        }
    } catch (...) {
        // A breadcrumb that cannot be written is dropped.
    }
}

} // namespace Quendra::DSP
