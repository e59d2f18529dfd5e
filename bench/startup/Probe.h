#pragma once
// What both measured programs report: the times from the exec (the launcher's monotonic clock
// in ZEPHYRMONT_BENCH_T0, nanoseconds) to the first paints of the watched widgets, the resident
// memory then, and what happens during the idle seconds after them.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace startupbench {

inline long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline long residentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Notes when the watched widgets are first painted ("<label>_ms", from the exec), then counts
// every event Qt delivers in the process while idle, and the paints among them.
class Probe : public QObject {
public:
    struct Mark {
        const char* label;
        std::function<QWidget*()> watched;  // null while it does not exist yet
        bool seen = false;
    };

    explicit Probe(std::vector<Mark> marks) : marks_(std::move(marks)) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (idle_) {
            ++idleEvents_;
            if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) ++idlePaints_;
            // Name what woke, so a wake-up can be traced to its widget.
            if (std::getenv("ZEPHYRMONT_BENCH_TRACE")) {
                std::fprintf(stderr, "idle event %d to %s \"%s\"\n", static_cast<int>(event->type()),
                             object->metaObject()->className(), qPrintable(object->objectName()));
            }
        } else if (!done_ && event->type() == QEvent::Paint) {
            notePaint(object);
        }
        return false;
    }

private:
    void notePaint(QObject* object) {
        const long long now = nowNs();
        bool all = true;
        for (Mark& mark : marks_) {
            if (!mark.seen) {
                QWidget* target = mark.watched();
                if (target && (object == target || target->isAncestorOf(qobject_cast<QWidget*>(object)))) {
                    mark.seen = true;
                    const long long t0 = std::atoll(std::getenv("ZEPHYRMONT_BENCH_T0"));
                    std::printf("%s_ms %.2f\n", mark.label, static_cast<double>(now - t0) / 1e6);
                    std::fflush(stdout);
                }
            }
            all = all && mark.seen;
        }
        if (!all) return;
        done_ = true;
        // Let the last frame finish, then measure the idle seconds.
        QTimer::singleShot(500, [this] {
            std::printf("rss_kb %ld\n", residentKb());
            idle_ = true;
            QTimer::singleShot(2000, [this] {
                idle_ = false;
                // The timer's own wake-up is counted; take it off.
                std::printf("idle_events %d idle_paints %d\n", idleEvents_ > 0 ? idleEvents_ - 1 : 0, idlePaints_);
                std::fflush(stdout);
                std::_Exit(0);
            });
        });
    }

    std::vector<Mark> marks_;
    bool done_ = false;
    bool idle_ = false;
    int idleEvents_ = 0;
    int idlePaints_ = 0;
};

}  // namespace startupbench
