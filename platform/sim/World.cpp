#include "platform/sim/World.h"

#include <nlohmann/json.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/sim/JsonField.h"
#include "platform/sim/JsonStream.h"

namespace sim {

World& world() {
    // Never destroyed: code that runs at exit (a library's static objects) may still use it.
    static World* w = new World;
    return *w;
}

void World::reset() {
    clock.reset();
    desktop.reset();
    registry.reset();
    user.reset();
    faults.reset();
    calls.reset();
    handheld.reset();
    hotsyncLog.reset();
    outlook.reset();
    companion.reset();
}

namespace {

// The stores and databases of the world being replaced, freed on a thread of their own
// while the new one is read (joined before load returns).
class Reaper {
public:
    Reaper(std::vector<std::unique_ptr<Store>> stores, std::vector<HandheldDatabase> databases) {
        if (stores.empty() && databases.empty()) return;
        try {
            m_thread = std::thread([s = std::move(stores), d = std::move(databases)]() mutable {
                s.clear();
                d.clear();
            });
        } catch (const std::system_error&) {
            // No thread to be had: freed here, with the function that would have run.
        }
    }
    ~Reaper() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

}  // namespace

void World::load(const std::filesystem::path& dir) {
    Reaper old(std::move(outlook.stores), std::move(handheld.databases));
    reset();
    try {
        Json doc = Json::object();
        ReadJsonFile(dir / "world.json", doc);
        JsonField(doc, "world.json").object({"clock", "desktop", "answers", "faults", "companion", "outlook"});
        clock.load(dir, doc);
        desktop.load(dir, doc);
        registry.load(dir, doc);
        user.load(dir, doc);
        faults.load(dir, doc);
        calls.load(dir, doc);
        handheld.load(dir, doc);
        hotsyncLog.load(dir, doc);
        outlook.load(dir, doc);
        companion.load(dir, doc);
    } catch (const WorldFileError&) {
        reset();
        throw;
    } catch (const nlohmann::json::exception& e) {
        reset();
        throw WorldFileError("world.json", e.what());
    }
}

namespace {

// A thread kept for the life of the process that writes a large file while the caller
// writes another (a thread started anew each time would take a heap of its own).
class SideThread {
public:
    static SideThread& get() {
        // Never destroyed: its thread waits until the process ends.
        static SideThread* side = new SideThread;
        return *side;
    }
    // Runs job on the side thread; false (not run) when it cannot be started or is busy.
    bool start(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_job || m_running) return false;
        if (!m_started) {
            try {
                std::thread(&SideThread::serve, this).detach();
            } catch (const std::system_error&) {
                return false;
            }
            m_started = true;
        }
        m_job = std::move(job);
        m_wake.notify_one();
        return true;
    }
    // Waits for the job started last.
    void wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_idle.wait(lock, [&] { return !m_job && !m_running; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake, m_idle;
    std::function<void()> m_job;
    bool m_running = false;
    bool m_started = false;

    void serve() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [&] { return static_cast<bool>(m_job); });
            std::function<void()> job = std::move(m_job);
            m_job = nullptr;
            m_running = true;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            m_running = false;
            m_idle.notify_all();
        }
    }
};

// A large world file written beside the old one, on the side thread when it is large, and
// put in its place at its turn; dropped when its turn does not come (an earlier file failed).
class FileWriter {
public:
    FileWriter(std::filesystem::path file, bool large, std::function<void()> write)
        : m_file(std::move(file)), m_write(std::move(write)) {
        if (large)
            m_started = SideThread::get().start([this] {
                try {
                    m_write();
                } catch (...) {
                    m_error = std::current_exception();
                }
            });
    }
    ~FileWriter() {
        if (m_started) SideThread::get().wait();
        if (m_started && !m_committed && !m_error) DiscardJsonStream(m_file);
    }
    // At its turn: the text written (what the writing threw is thrown), then put in place.
    void commit() {
        if (m_started) {
            SideThread::get().wait();
            if (m_error) std::rethrow_exception(m_error);
        } else {
            m_write();
        }
        CommitJsonStream(m_file);
        m_committed = true;
    }

private:
    std::filesystem::path m_file;
    std::function<void()> m_write;
    bool m_started = false;
    bool m_committed = false;
    std::exception_ptr m_error;
};

// Below this many records or items a file is written at its turn.
constexpr size_t kLargeFile = 256;

size_t Records(const Handheld& h) {
    size_t n = 0;
    for (const auto& db : h.databases) n += db.records.size();
    return n;
}

size_t Items(const Folder& f) {
    size_t n = f.items.size();
    for (const auto& c : f.folders) n += Items(*c);
    return n;
}

size_t Items(const Outlook& o) {
    size_t n = 0;
    for (const auto& s : o.stores)
        if (s->root) n += Items(*s->root);
    return n;
}

}  // namespace

void World::save(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    Json doc = Json::object();
    // The two large files are written at once (handheld.json on the side thread, outlook.json
    // here), each put in place at the turn it has when they are written one after the other,
    // and a failure is given at that turn: it leaves the later files as they were.
    FileWriter hh(dir / "handheld.json", Records(handheld) >= kLargeFile, [&] { handheld.saveBeside(dir); });
    clock.save(dir, doc);
    desktop.save(dir, doc);
    registry.save(dir, doc);
    user.save(dir, doc);
    faults.save(dir, doc);
    calls.save(dir, doc);
    struct Discard {
        std::filesystem::path file;
        bool armed = false;
        ~Discard() {
            if (armed) DiscardJsonStream(file);
        }
    } outlookBeside{dir / "outlook.json"};
    std::exception_ptr outlookError;
    if (Items(outlook) >= kLargeFile) {
        try {
            outlook.saveBeside(dir);
            outlookBeside.armed = true;
        } catch (...) {
            outlookError = std::current_exception();
        }
    }
    hh.commit();
    hotsyncLog.save(dir, doc);
    outlook.saveSection(doc);
    if (outlookError) std::rethrow_exception(outlookError);
    if (!outlookBeside.armed) outlook.saveBeside(dir);
    outlookBeside.armed = false;
    CommitJsonStream(dir / "outlook.json");
    companion.save(dir, doc);
    WriteJsonFile(dir / "world.json", doc);
}

int32_t PlatformCall(const char* name) {
    World& w = world();
    w.calls.record(name);
    return w.faults.check(name);
}

}  // namespace sim
