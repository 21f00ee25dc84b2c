/*
 * Turns chosen recordings into a request, the request into the texts and buttons of an alert, and
 * binds that alert to a view so that confirming calls the model.
 */
#include "Detail/RecordingConfirmations.h"

#include <algorithm>
#include <utility>

#include "Shell/AppModel.h"
#include "Status/DeleteConfirmation.h"
#include "Status/RetranscribeConfirmation.h"

namespace ruvel {

RetranscribeRequest RetranscribeRequest::of(
    std::vector<RecordingRow> rows, const std::function<std::string(const std::vector<std::uint64_t>&)>& summarise) {
    // The rows are the function's own copy, so the caller's order stays; rows with the same start
    // keep their order among themselves.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RecordingRow& a, const RecordingRow& b) { return a.startAt < b.startAt; });
    RetranscribeRequest request;
    std::vector<std::uint64_t> durations;
    for (const RecordingRow& row : rows) {
        request.ids.push_back(row.id);
        // Kept in step with `ids`, so that the summary is written for the recordings in the order
        // they are listed.
        durations.push_back(row.durationMs);
    }
    request.summary = summarise(durations);
    return request;
}

RetranscribeRequest RetranscribeRequest::of(std::vector<RecordingRow> rows, const AppModel& model) {
    // Holding the model by reference is enough here, as the summary is asked for before the call
    // returns.
    return of(std::move(rows),
              [&model](const std::vector<std::uint64_t>& durations) { return model.retranscribeSummary(durations); });
}

AlertContent retranscribeAlert(const RetranscribeRequest& request, std::function<void()> confirm) {
    return {RetranscribeConfirmation::title(std::int64_t(request.ids.size())),
            RetranscribeConfirmation::message(request.summary),
            {{"Transcribe again", QMessageBox::AcceptRole, std::move(confirm)}, {"Cancel", QMessageBox::RejectRole}}};
}

AlertContent deleteAlert(const DeleteRequest& request, std::function<void()> confirm) {
    const auto count = std::int64_t(request.ids.size());
    return {DeleteConfirmation::title(count),
            std::string(DeleteConfirmation::message(count)),
            {{"Move to Trash", QMessageBox::DestructiveRole, std::move(confirm)}, {"Cancel", QMessageBox::RejectRole}}};
}

Alert<RetranscribeRequest>& retranscribeConfirmation(QWidget& view, AppModel& model) {
    // The model is held by reference and has to outlive the alert.
    return *new Alert<RetranscribeRequest>(view, [&model](const RetranscribeRequest& request) {
        // The ids are copied into the button's action, so it does not depend on the request still
        // being there when it runs.
        return retranscribeAlert(request, [&model, ids = request.ids] { model.retranscribe(ids); });
    });
}

Alert<DeleteRequest>& deleteConfirmation(QWidget& view, AppModel& model) {
    return *new Alert<DeleteRequest>(view, [&model](const DeleteRequest& request) {
        return deleteAlert(request, [&model, ids = request.ids] { model.deleteRecordings(ids); });
    });
}

}  // namespace ruvel
