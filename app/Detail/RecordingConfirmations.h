#pragma once
// The confirmations of transcribing recordings again and of moving them to
// the Trash, shared by the Recordings pane and a recording's page: the
// request a view keeps while one is pending, the alert made of it, and the
// binding that shows the alert while a request is present. Only the
// confirming button calls the model; it checks again and refuses with its
// one-line message when the job cannot start now. Nothing here fails.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Status/RecordingRow.h"
#include "Views/Alert.h"

namespace ruvel {

class AppModel;

struct RetranscribeRequest {
    // The oldest recording first.
    std::vector<std::string> ids;
    // The cost of the recordings, as the alert's message begins.
    std::string summary;

    // The rows sorted by start, oldest first and stable, with the summary
    // `summarise` writes of their durations in that order.
    static RetranscribeRequest of(std::vector<RecordingRow> rows,
                                  const std::function<std::string(const std::vector<std::uint64_t>&)>& summarise);
    // The same with the model's summary.
    static RetranscribeRequest of(std::vector<RecordingRow> rows, const AppModel& model);

    bool operator==(const RetranscribeRequest&) const = default;
};

struct DeleteRequest {
    // In the order the view gives them.
    std::vector<std::string> ids;

    bool operator==(const DeleteRequest&) const = default;
};

// The alerts: title, message, then the confirming button (which runs
// `confirm`) and "Cancel".
AlertContent retranscribeAlert(const RetranscribeRequest& request, std::function<void()> confirm);
AlertContent deleteAlert(const DeleteRequest& request, std::function<void()> confirm);

// The alerts bound to a request kept by `view` (which owns them): confirming
// transcribes the request's recordings again, or moves them to the Trash.
Alert<RetranscribeRequest>& retranscribeConfirmation(QWidget& view, AppModel& model);
Alert<DeleteRequest>& deleteConfirmation(QWidget& view, AppModel& model);

}  // namespace ruvel
