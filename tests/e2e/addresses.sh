# The whole addresses the key-order tests type, shared by the X and the Wayland scripts.
# Each address from the city box on, in one burst at 20 ms a key, as Chewing spells (台 for 臺);
# the lists fill behind the keys as the city and the district change, and the roads complete
# from them. Each row: the keys, then the boxes it must leave (the line holds every part).
addresses=(
  "w 9 6 1 o 3 Return Return 5 j slash space 5 slash 4 Return Return e j semicolon space Return Return c k 6 q u slash 6 Return Return 1 Return 2 Return 3 Return 4 Return 5|CB_city=台北市 CB_Block=中正區 ED=光 CB_Address=和平西路１段 Ed6=台北市中正區光村和平西路１段1巷2弄3號4樓之5"
  "w 9 6 1 o 3 Return Return 2 8 4 0 space Return Return 5 j slash space g 0 space Return Return v u p 4 u 4 Return Return 9 Return Return 1 2 Return 3 Return|CB_city=台北市 CB_Block=大安區 ED=中山 CB_Address=信義路２段 Ed6=台北市大安區中山村信義路２段9巷12號3樓"
  "w 9 6 1 o 3 Return Return 5 j slash space 5 slash 4 Return Return 5 j slash space g 0 space Return Return 5 j slash space g 0 space Return Return 8 Return|CB_city=台北市 CB_Block=中正區 ED=中山 CB_Address=中山北路１段 Ed6=台北市中正區中山村中山北路１段8巷"
  "w 9 6 5 j slash space Return Return v u space w j p 6 Return Return Return j p 6 v u p space Return Return 1 0 Return Return 8 Return Return 2|CB_city=台中市 CB_Block=西屯區 ED= CB_Address=文心一路 Ed6=台中市西屯區文心一路10巷8號之2"
  "v u p space Down 2 1 o 3 Return Return 1 0 3 f u l 6 Return Return 5 j slash space g 0 space Return Return 5 j slash space 5 slash 4 Return Return 5 Return 3 Return 1 2 Return 4 Return 1|CB_city=新北市 CB_Block=板橋區 ED=中山 CB_Address=中正路 Ed6=新北市板橋區中山村中正路5巷3弄12號4樓之1"
)
