#pragma once
// The multicast socket's membership of the group, card by card: joined on
// every card that can broadcast, or where the system chooses when there is
// none, and kept in step as cards come and go.

#include "protocol/wire/LocalNetwork.h"

#include <QUdpSocket>

#include <cstdint>
#include <vector>

namespace kestrel {

class GroupMembership {
public:
    explicit GroupMembership(QUdpSocket& socket) : socket_(socket) {}

    // Joins on each card (none: the system's choice); true when joined somewhere.
    bool Join(uint32_t group, const std::vector<LocalNetwork>& cards);
    void Leave(uint32_t group);
    // A card that went leaves the group, so that it joins afresh when it is
    // back; new cards join; the system's choice gives way to cards.
    void Follow(uint32_t group, const std::vector<LocalNetwork>& cards);

private:
    QUdpSocket& socket_;
    // Cards the group is joined on; 0 for the system's choice.
    std::vector<int> joined_;
};

} // namespace kestrel
