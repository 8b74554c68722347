package Helvane::perlcmdext;

# Runs the command tools' commands inside the Perl process:
#   my $text = Helvane::perlcmdext::exec("command line");
#   my ($status, $out, $err) = Helvane::perlcmdext::exec("command", @words);
#   my $status = Helvane::perlcmdext::cmdstat();

use strict;
use warnings;

our $VERSION = "1.11";

require XSLoader;
XSLoader::load("Helvane::perlcmdext", $VERSION);

1;
