#pragma once
#include "MailComposer.h"

#include <QString>
#include <functional>
#include <optional>
#include <variant>

// The support mail: addressed to the support address, with the subject "Kelvandor Question" and a
// body that leaves room above a diagnostic footer. On the desktop the composer is the user's mail
// program; the coordinator gets its outcome, stores it and closes the presentation.
namespace MailView {

// Success with the composer's result, or failure with an error text.
using Result = std::variant<MailComposer::Result, QString>;

QString subject();
// Twelve line feeds, the separator, the request line, then the version, device and system lines.
QString body();
MailComposer::Message message();

class Coordinator {
public:
    // The two bindings: the presentation flag and the result, both owned by the caller.
    Coordinator(std::function<void(bool)> presentation, std::function<void(const Result &)> result)
        : m_presentation(std::move(presentation)), m_result(std::move(result)) {}
    // Stores the outcome (failure when an error came), then closes the presentation.
    void mailComposeController(MailComposer::Result result, const QString &error) const;

private:
    std::function<void(bool)> m_presentation;
    std::function<void(const Result &)> m_result;
};

// Opens the composer with message() and reports its end to the coordinator.
void present(Coordinator coordinator);

} // namespace MailView
