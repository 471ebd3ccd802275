// Which content codings a request's Accept-Encoding offers: a coding it does not offer is decoded
// only within a bound tied to its coded size.
#include <gtest/gtest.h>

#include "net/http/content_decoder.h"

namespace {

using coding = http::content_decoder::coding;

TEST(content_coding, AnAcceptEncodingOffersWhatItNamesWithoutAZeroWeight) {
  struct row {
    const char* accept;
    coding asked;
    bool offered;
  };
  const row rows[] = {
      {"", coding::gzip, false},
      {"gzip, deflate", coding::gzip, true},
      {"gzip,deflate", coding::deflate, true},
      {"deflate", coding::gzip, false},
      {"x-gzip", coding::gzip, true},
      {"GZIP;q=0.5", coding::gzip, true},
      {"gzip;q=0", coding::gzip, false},
      {"gzip; q=0.000, deflate", coding::gzip, false},
      {"gzip;q=0.001", coding::gzip, true},
      {"*", coding::deflate, true},
      {"*;q=0, gzip", coding::gzip, true},
      {"gzip;q=0, *", coding::gzip, false},
      {"*;q=0", coding::gzip, false},
      {"identity", coding::gzip, false},
      {"br, zstd", coding::deflate, false},
      {"gzip", coding::identity, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(http::content_decoder::offered(r.accept, r.asked), r.offered) << r.accept << " " << static_cast<int>(r.asked);
}

}  // namespace
