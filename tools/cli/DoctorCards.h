#pragma once
// The doctor's look at this computer's network cards: each one up, with an
// IPv4 address and multicast; the routes that broadcast and the group take;
// and the reverse-path filter that may drop agents' answers.

#include "DoctorFinding.h"

#include <string>

namespace kestrel::cli {

DoctorFindings CheckCards();
// group: the multicast group from define.ecf.
DoctorFindings CheckRoutes(const std::string& group);
DoctorFindings CheckReversePathFilter();

// The card a route leaves by, from `ip -j route get` output; empty when none.
std::string RouteCard(const std::string& ip_json);

} // namespace kestrel::cli
