// The choice of driver for a printer found on USB, by its IEEE 1284 device ID.
#include <gtest/gtest.h>

#include <string>

#include "QuorvanPrinterApp.h"

TEST(Drivers, AUSBPrinterIsAddedOnlyWhenItsDeviceIDNamesOneOfTheModels) {
    struct Case {
        const char* deviceID;
        const char* driver;  // nullptr: not added
    };
    // Accepted: both key spellings (MFG or MANUFACTURER, MDL or MODEL), any letter case, any key
    // order, and a model written after the maker's name. Refused: an unknown model, another maker,
    // a missing key or an empty ID.
    const Case cases[] = {
        {"MFG:Quorvan;MDL:Q4150C;CMD:PJL,POSTSCRIPT;", "quorvan_q4150c"},
        {"MANUFACTURER:QUORVAN;MODEL:Quorvan Q2050;SERN:A1;", "quorvan_q2050"},
        {"MFG:quorvan;CMD:PS;MDL:q2050;", "quorvan_q2050"},
        {"MFG:Quorvan;MDL:Q9999;", nullptr},
        {"MFG:Other;MDL:Q2050;", nullptr},
        {"MFG:Quorvan;", nullptr},
        {"MDL:Q2050;", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceID);
        const char* driver = qor::app::autoAddDriver("info", "usb://x", c.deviceID, nullptr);
        // Compared as strings, so a null result reads as empty and a wrong driver name shows in
        // the failure.
        EXPECT_EQ(driver ? std::string(driver) : "", c.driver ? std::string(c.driver) : "");
    }
    // A null device ID adds nothing.
    EXPECT_EQ(qor::app::autoAddDriver("info", "usb://x", nullptr, nullptr), nullptr);
}
