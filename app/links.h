// The fixed addresses of the About tab: the information-source page, our
// home page, the PayPal China site and the account that takes sponsorship.
// They live here only, so a new host or account is a one-line change.
#pragma once

namespace varniskii::links {

inline constexpr char kInformationSource[] =
    "https://www.varniskii.example/rclean.asp";
inline constexpr char kHomePage[] = "https://www.varniskii.example/";
inline constexpr char kPayPalChina[] = "https://www.paypal.com/c2/";
inline constexpr char kSponsorAccount[] = "sponsor@varniskii.example";

}  // namespace varniskii::links
