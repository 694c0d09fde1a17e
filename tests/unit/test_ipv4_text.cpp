// Addresses in one form: what the program takes is what FormatIpv4 writes,
// and only define.ecf's fixed-width group may be padded with zeros.

#include "protocol/wire/Ipv4Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kestrel::FormatIpv4;
using kestrel::ParseIpv4;
using kestrel::ParsePaddedIpv4;

TEST(Ipv4Text, OneStrictFormAndThePaddedGroup) {
    struct Case {
        std::string text;
        std::optional<uint32_t> strict;
        std::optional<uint32_t> padded;
    };
    const Case cases[] = {
        {"198.18.1.1", 0xC6120101u, 0xC6120101u},
        {"0.0.0.0", 0u, 0u},
        {"255.255.255.255", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"10.0.100.200", 0x0A0064C8u, 0x0A0064C8u},
        {"198.018.001.001", std::nullopt, 0xC6120101u},
        {"239.001.002.003", std::nullopt, 0xEF010203u},
        {"01.2.3.4", std::nullopt, 0x01020304u},
        {"1.2.3.00", std::nullopt, 0x01020300u},
        {"1.2.3.0010", std::nullopt, std::nullopt},
        {"1.2.3.256", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"1.2.3.4.", std::nullopt, std::nullopt},
        {"1.2.3.4.5", std::nullopt, std::nullopt},
        {" 1.2.3.4", std::nullopt, std::nullopt},
        {"1.2.3.4 ", std::nullopt, std::nullopt},
        {"1.2..4", std::nullopt, std::nullopt},
        {"+1.2.3.4", std::nullopt, std::nullopt},
        {"1.-2.3.4", std::nullopt, std::nullopt},
        {"0x1.2.3.4", std::nullopt, std::nullopt},
        {"1.2.3.4\n", std::nullopt, std::nullopt},
        {std::string("1.2.3.4\0", 8), std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIpv4(c.text), c.strict);
        EXPECT_EQ(ParsePaddedIpv4(c.text), c.padded);
        // A strict success must round-trip, because formatting its value has to give back the very
        // same characters. For that reason no zero-padded text appears as a strict success.
        if (c.strict) {
            EXPECT_EQ(FormatIpv4(*c.strict), c.text) << "the one form is FormatIpv4's";
        }
    }
}
