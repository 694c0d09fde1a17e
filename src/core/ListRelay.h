#pragma once
// The lists the running core refreshes rows through. It is made before any
// front end's rows exist, so it hands each call on to the rows shown now:
// the window's lists, or none (a front end without widgets, whose tables
// are the truth). A monitored agent's refresh can also be handed to a
// listener, for a front end that prints changes.

#include "protocol/seams/Seams.h"

#include <functional>

namespace kestrel {

class ListRelay : public ListHooks {
public:
    // The rows calls go to; none: nothing is drawn.
    void ShowIn(ListHooks* rows) { rows_ = rows; }
    std::function<void(int)> on_monitor_row;

    void RefreshDiscoveryRow(int i) override {
        if (rows_)
            rows_->RefreshDiscoveryRow(i);
    }
    void RefreshMonitorRow(int i) override {
        if (rows_)
            rows_->RefreshMonitorRow(i);
        if (on_monitor_row)
            on_monitor_row(i);
    }
    void ClearDiscoveryRows() override {
        if (rows_)
            rows_->ClearDiscoveryRows();
    }
    void RemoveDiscoveryRow(std::string_view mac) override {
        if (rows_)
            rows_->RemoveDiscoveryRow(mac);
    }
    void RemoveMonitorRow(std::string_view ip, std::string_view mac) override {
        if (rows_)
            rows_->RemoveMonitorRow(ip, mac);
    }
    SelectionMemo RememberSelection() override {
        return rows_ ? rows_->RememberSelection() : SelectionMemo{};
    }
    void RestoreSelection(const SelectionMemo& memo) override {
        if (rows_)
            rows_->RestoreSelection(memo);
    }

private:
    ListHooks* rows_ = nullptr;
};

} // namespace kestrel
