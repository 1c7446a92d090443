#include <gtest/gtest.h>

#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "orbelan/Models/OpenRTB/NativeAdResponse.h"
#include "support/NotJsonTexts.h"

using namespace orbelan;
using testsupport::expectOnlyJsonDecodes;

// A text followed by a colon, where the rest of the body closes what it opened: each a response but for that.

TEST(BidResponse, ABodyThatIsNotJsonIsNoResponse) {
    expectOnlyJsonDecodes<BidResponse>(
        R"({"id":"r","cur":"USD","seatbid":[{"bid":[{"id":"b","impid":"1","price":1.5,"adm":"<p/>"}]}]})",
        {R"({"id":"r","cur":"USD":},"seatbid":[{"bid":[{"id":"b","impid":"1","price":1.5,"adm":"<p/>"}]}]})",
         R"({"id":"r","cur":"USD","seatbid":[{"bid":[{"id":"b","impid":"1","price":1.5,"adm":"<p/>":}}]}]})"});
}

TEST(NativeAdResponse, AMarkupThatIsNotJsonIsNoResponse) {
    expectOnlyJsonDecodes<NativeAdResponse>(
        R"({"ver":"1.2","assets":[{"id":1,"title":{"len":5,"text":"Title"}}]})",
        {R"({"ver":"1.2":},"assets":[{"id":1,"title":{"len":5,"text":"Title"}}]})",
         R"({"ver":"1.2","assets":[{"id":1,"title":{"len":5,"text":"Title":}}}]})"});
}
