/*
 * Holds the sharing services and sends files through them. The registry starts with Mail, takes
 * further services through add, and finds them by identifier for the menus and the popover.
 * Sending goes through QBSharingService::perform, which rejects unusable calls before it runs the
 * service's own function.
 */
#include "app/share/QBSharingService.h"

#include <algorithm>

#include "platform/services/Workspace.h"

namespace fs = std::filesystem;

QBSharingService::QBSharingService(std::string identifier, std::string title, std::string menuImageName,
                                   std::string shareViewImageName, Perform perform)
    : identifier_(std::move(identifier)),
      title_(std::move(title)),
      menuImageName_(std::move(menuImageName)),
      shareViewImageName_(std::move(shareViewImageName)),
      perform_(std::move(perform)) {}

// The service's function therefore always gets at least one file, but it receives `error` as
// passed, which may be null.
bool QBSharingService::perform(const Files& files, std::string* error) const {
    if (files.empty()) {
        if (error) *error = "nothing to send";
        return false;
    }
    if (!perform_) {
        if (error) *error = "\"" + title_ + "\" cannot send anything";
        return false;
    }
    return perform_(files, error);
}

std::shared_ptr<QBSharingService> QBSharingService::mailService() {
    return std::make_shared<QBSharingService>(
        "Mail", "Email", "share_mail", "share_mail", [](const Files& files, std::string* error) {
            // Each file adds two arguments, so three files give seven with the program name. The
            // result is what spawn reports; whether the user then sends the message is not known
            // here.
            std::vector<std::string> args{"xdg-email"};
            for (const auto& f : files) {
                // Absolute paths never read as an option.
                args.push_back("--attach");
                args.push_back(fs::absolute(f).string());
            }
            return umbrix::Workspace::spawn(args, {}, error).has_value();
        });
}

QBSharingServiceRegistry& QBSharingServiceRegistry::shared() {
    static QBSharingServiceRegistry registry;
    return registry;
}

QBSharingServiceRegistry::QBSharingServiceRegistry() { reset(); }

void QBSharingServiceRegistry::reset() {
    services_.clear();
    services_.push_back(QBSharingService::mailService());
}

void QBSharingServiceRegistry::add(std::shared_ptr<QBSharingService> service) {
    if (!service) return;
    // Replacing in place keeps the service's position in the menu and popover. A service added as
    // "Mail" takes over the built-in one.
    auto it = std::find_if(services_.begin(), services_.end(),
                           [&](const auto& s) { return s->identifier() == service->identifier(); });
    if (it != services_.end()) *it = std::move(service);
    else services_.push_back(std::move(service));
}

// The match is exact, including case; null when nothing matches.
std::shared_ptr<QBSharingService> QBSharingServiceRegistry::service(const std::string& identifier) const {
    for (const auto& s : services_)
        if (s->identifier() == identifier) return s;
    return nullptr;
}
