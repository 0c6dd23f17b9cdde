// The place a runtime error reports: the line that called the shared helper, not a line inside it.
#include <gtest/gtest.h>

#include <functional>

#include "common/suserrecord.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"

namespace {

using platform::CallSite;
using platform::ErrorPlace;

// Runs a call that fails and gives the place its error reports.
ErrorPlace place_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::RuntimeError& error) {
        return error.place;
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(ErrorPlace, SharedHelpersReportTheirCallersLine) {
    platform::DosFile closed;
    platform::FileSystem files;
    common::SUSERRECORD ur;
    struct Case {
        CallSite here;  // taken on the line of the call
        ErrorPlace place;
    };
    const Case cases[] = {
        {CallSite(), place_of([&] { common::read_system_record(closed, ur); })},
        {CallSite(), place_of([&] { common::save_record_file(files, closed, "VELDINFO.DAT", {}, ur.span()); })},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.place.segment, ErrorPlace::of(c.here).segment) << c.here.line;
        EXPECT_EQ(c.place.offset, c.here.line);
    }
}

}  // namespace
