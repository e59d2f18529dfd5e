#include "platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace platform {

struct NotificationCenter::Entry {
    std::string name;
    Observer observer;
    std::atomic<bool> active{true};
};

NotificationCenter::Registration::Registration(NotificationCenter* center, std::shared_ptr<Entry> entry)
    : center_(center), entry_(std::move(entry)) {}

NotificationCenter::Registration::~Registration() { reset(); }

NotificationCenter::Registration::Registration(Registration&& other) noexcept
    : center_(other.center_), entry_(std::move(other.entry_)) {
    other.center_ = nullptr;
}

NotificationCenter::Registration& NotificationCenter::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = other.center_;
        entry_ = std::move(other.entry_);
        other.center_ = nullptr;
    }
    return *this;
}

void NotificationCenter::Registration::reset() {
    if (center_ && entry_) center_->remove(entry_);
    center_ = nullptr;
    entry_.reset();
}

NotificationCenter::Registration NotificationCenter::addObserver(const std::string& name, Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    return Registration(this, std::move(entry));
}

void NotificationCenter::remove(const std::shared_ptr<Entry>& entry) {
    entry->active = false;
    std::lock_guard lock(mutex_);
    std::erase(entries_, entry);
}

void NotificationCenter::post(const std::string& name, UserInfo userInfo) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->name == name) targets.push_back(entry);
        }
    }
    const Notification note{name, std::move(userInfo)};
    for (const auto& entry : targets) {
        // An observer removed by an earlier one during this post is not called.
        if (entry->active) entry->observer(note);
    }
}

NotificationCenter& defaultCenter() {
    static NotificationCenter* const center = new NotificationCenter();  // never destroyed: posted to from any thread
    return *center;
}

}  // namespace platform
