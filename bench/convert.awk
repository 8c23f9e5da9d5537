# The same conversion as cfgconv, by hand, as a user might write it:
#   LC_ALL=C awk -f convert.awk NAME.CFG > NAME.$$$
BEGIN { RS = "\r\n?"; ORS = "\r\n"; hex = "^\\$[0-9A-Fa-f]+$"; dec = "^[0-9]+$" }

function is_integer(key,    sign, digits) {
  sub(/^ +/, "", key)
  sign = substr(key, 1, 1)
  if (sign == "+" || sign == "-") key = substr(key, 2); else sign = ""
  if (key ~ hex) {
    digits = substr(key, 2); sub(/^0+/, "", digits)
    return length(digits) <= 8
  }
  if (key !~ dec) return 0
  sub(/^0+/, "", key)
  if (length(key) != 10) return length(key) < 10
  return key <= (sign == "-" ? "2147483648" : "2147483647")
}

{
  line = $0
  stop = index(line, "\032")
  if (stop) line = substr(line, 1, stop - 1)
  line = substr(line, 1, 255)
  p = index(line, "=")
  if (p) {
    key = substr(line, 1, p - 1); value = substr(line, p + 1)
    c = toupper(substr(key, 1, 1))
    if (c == "O") value = "1," value
    else if (c != ";" && (c == "" || index("HWQRKBCSNDU", c) == 0) && is_integer(key)) value = value ",1"
    print key "=" value
  }
  if (stop) exit
}
