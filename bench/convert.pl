# The same conversion as cfgconv, by hand, as a user might write it:
#   perl convert.pl NAME.CFG > NAME.$$$
use strict;
use warnings;

binmode STDIN;
binmode STDOUT;
local $/ = "\r";
my $after_cr = 0;

sub is_integer {
  my ($key) = @_;
  $key =~ s/^ +//;
  my $sign = $key =~ s/^([+-])// ? $1 : '';
  if ($key =~ /^\$([0-9A-Fa-f]+)$/) {
    (my $digits = $1) =~ s/^0+//;
    return length($digits) <= 8;
  }
  return 0 unless $key =~ /^[0-9]+$/;
  $key =~ s/^0+//;
  return length($key) < 10 if length($key) != 10;
  return $key le ($sign eq '-' ? '2147483648' : '2147483647');
}

while (my $line = <>) {
  $line =~ s/^\n// if $after_cr;
  $after_cr = $line =~ s/\r$//;
  my $stop = index($line, "\x1a");
  $line = substr($line, 0, $stop) if $stop >= 0;
  $line = substr($line, 0, 255);
  my $p = index($line, '=');
  if ($p >= 0) {
    my ($key, $value) = (substr($line, 0, $p), substr($line, $p + 1));
    my $c = uc substr($key, 0, 1);
    $c = substr($key, 0, 1) if $c =~ /[^A-Z]/;
    if ($c eq 'O') { $value = "1,$value" }
    elsif ($c ne ';' && ($c eq '' || index('HWQRKBCSNDU', $c) < 0)
           && is_integer($key)) { $value .= ',1' }
    print "$key=$value\r\n";
  }
  last if $stop >= 0;
}
