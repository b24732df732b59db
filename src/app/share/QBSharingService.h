#pragma once
// The places pictures can be sent to ("sharing services"): each has an
// identifier, a title, a menu image and a share-view image, and sends the
// files it is given. The registry holds the services this desktop offers:
// "Mail" (the desktop's mail program through xdg-email, one --attach a file)
// from the start; the window adds its own (the photo-sharing outbox).
//
// Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QBSharingService {
public:
    using Files = std::vector<std::filesystem::path>;
    using Perform = std::function<bool(const Files& files, std::string* error)>;

    QBSharingService(std::string identifier, std::string title, std::string menuImageName,
                     std::string shareViewImageName, Perform perform);

    const std::string& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    const std::string& menuImageName() const { return menuImageName_; }
    const std::string& shareViewImageName() const { return shareViewImageName_; }
    // Sends `files`; false with the reason in `error` when it could not.
    bool perform(const Files& files, std::string* error = nullptr) const;

    // Mail with the files attached (xdg-email --attach FILE..., no shell).
    static std::shared_ptr<QBSharingService> mailService();

private:
    std::string identifier_;
    std::string title_;
    std::string menuImageName_;
    std::string shareViewImageName_;
    Perform perform_;
};

class QBSharingServiceRegistry {
public:
    static QBSharingServiceRegistry& shared();
    QBSharingServiceRegistry();

    // Adds `service`, replacing one with the same identifier in place.
    void add(std::shared_ptr<QBSharingService> service);
    std::shared_ptr<QBSharingService> service(const std::string& identifier) const;
    // In the order they were added.
    const std::vector<std::shared_ptr<QBSharingService>>& services() const { return services_; }
    // Back to the desktop's own services (tests).
    void reset();

private:
    std::vector<std::shared_ptr<QBSharingService>> services_;
};
