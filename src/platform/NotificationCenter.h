#pragma once
// Named notifications delivered synchronously on the posting thread, in registration order.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    UserInfo userInfo;
};

class NotificationCenter {
    struct Entry;

public:
    using Observer = std::function<void(const Notification&)>;

    // Keeps an observer registered while it lives; the observer holds it as a member so a
    // destroyed observer is never called.
    class Registration {
    public:
        Registration() = default;
        ~Registration();
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        void reset();

    private:
        friend class NotificationCenter;
        Registration(NotificationCenter* center, std::shared_ptr<Entry> entry);
        NotificationCenter* center_ = nullptr;
        std::shared_ptr<Entry> entry_;
    };

    [[nodiscard]] Registration addObserver(const std::string& name, Observer observer);
    void post(const std::string& name, UserInfo userInfo = {});

private:
    void remove(const std::shared_ptr<Entry>& entry);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

NotificationCenter& defaultCenter();

}  // namespace platform
