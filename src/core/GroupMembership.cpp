/*
 * Tracks the socket's multicast joins by card index in joined_, with 0 for a join on the interface
 * the system chooses. Join starts a new list. Leave undoes each recorded join and clears the list.
 * Follow compares the list with the current cards: cards that have gone leave, the default join
 * gives way once any card exists, and cards not yet joined join.
 */
#include "core/GroupMembership.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace kestrel {

bool GroupMembership::Join(uint32_t group_address, const std::vector<LocalNetwork>& cards) {
    const QHostAddress group(group_address);
    // Entries from an earlier Join are dropped here, not left.
    joined_.clear();
    if (cards.empty()) {
        if (socket_.joinMulticastGroup(group))
            joined_.push_back(0);
    }
    for (const LocalNetwork& card : cards) {
        if (socket_.joinMulticastGroup(group,
                                       QNetworkInterface::interfaceFromIndex(card.card_index)))
            joined_.push_back(card.card_index);
    }
    return !joined_.empty();
}

void GroupMembership::Leave(uint32_t group_address) {
    const QHostAddress group(group_address);
    for (const int index : joined_) {
        if (index == 0)
            socket_.leaveMulticastGroup(group);
        else
            socket_.leaveMulticastGroup(group, QNetworkInterface::interfaceFromIndex(index));
    }
    joined_.clear();
}

void GroupMembership::Follow(uint32_t group_address, const std::vector<LocalNetwork>& cards) {
    const QHostAddress group(group_address);
    const auto is_card = [&](int index) {
        return std::any_of(cards.begin(), cards.end(),
                           [&](const LocalNetwork& c) { return c.card_index == index; });
    };
    std::erase_if(joined_, [&](int index) {
        // The default entry is kept at this step; it gives way below only once cards exist.
        if (index == 0 || is_card(index))
            return false;
        socket_.leaveMulticastGroup(group, QNetworkInterface::interfaceFromIndex(index));
        return true;
    });
    // With no cards, a recorded default join stays, and nothing joins anew.
    if (cards.empty())
        return;
    // For example, joined [0] with cards [3] leaves the default and joins 3, giving joined [3].
    if (std::erase(joined_, 0) > 0)
        socket_.leaveMulticastGroup(group);
    for (const LocalNetwork& card : cards) {
        if (std::find(joined_.begin(), joined_.end(), card.card_index) == joined_.end() &&
            socket_.joinMulticastGroup(group,
                                       QNetworkInterface::interfaceFromIndex(card.card_index)))
            joined_.push_back(card.card_index);
    }
}

} // namespace kestrel
