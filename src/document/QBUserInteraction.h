#pragma once
// Where the engine talks to the user: errors and application-modal alerts.
// The application installs its own (message boxes); without one, errors go
// to standard error and alerts answer their default button.
#include <cstddef>
#include <string>
#include <vector>

// An application-modal alert: a message, a longer informative text and its
// buttons, the default one first.
struct QBAlert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
};

class QBUserInteraction {
public:
    virtual ~QBUserInteraction() = default;
    // Shows an error (an alert made from it in the application).
    virtual void presentError(const std::string& message) = 0;
    // Runs `alert` modally and answers the index of the pressed button. The
    // default writes the texts through presentError and answers 0 (the
    // default button), as an alert nobody can answer would.
    virtual std::size_t runModalAlert(const QBAlert& alert);

    // The installed interaction (a logging one when none was installed).
    static QBUserInteraction& current();
    // Installs `interaction` (null: back to logging); the caller keeps it alive.
    static void setCurrent(QBUserInteraction* interaction);
};
