# exec: command lines and word vectors, results by context, the last status, capture.
use strict;
use warnings;
use Test::More;
use Helvane::perlcmdext;

is($Helvane::perlcmdext::VERSION, "1.11", "module version");
is(Helvane::perlcmdext::cmdstat(), 0, "status 0 before any command");

my $text = Helvane::perlcmdext::exec("echo hi");
is($text, "hi\n", "one string runs as a command line; scalar context gives the output");
is(scalar Helvane::perlcmdext::exec("ec  'a  b'  c"), "a  b c\n", "line split with quotes, command by abbreviation");
is(scalar Helvane::perlcmdext::exec("echo", "a  b", "c"), "a  b c\n", "several words pass unchanged, not split again");
is(scalar Helvane::perlcmdext::exec("echo", "'q'", ""), "'q' \n", "quotes and empty words in a word vector stay as they are");

my @result = Helvane::perlcmdext::exec("fail", "4", "went wrong");
is(scalar @result, 3, "list context: status, output, error text");
is($result[0], 1, "failed command gives status 1");
is($result[1], "", "no output");
like($result[2], qr/went wrong\n\z/, "error text captured");
is(Helvane::perlcmdext::cmdstat(), 1, "cmdstat after a failure");

is_deeply([Helvane::perlcmdext::exec("echo ok")], [0, "ok\n", ""], "list context after success");
is(Helvane::perlcmdext::cmdstat(), 0, "cmdstat after a success");

like(scalar Helvane::perlcmdext::exec("fail oops"), qr/oops\n\z/, "scalar context after failure gives the error text");
like(scalar Helvane::perlcmdext::exec("nosuch x"), qr/Unrecognized command: "nosuch"/, "unknown command fails");
is(Helvane::perlcmdext::cmdstat(), 1, "unknown command sets status 1");

my ($status, $out, $err) = Helvane::perlcmdext::exec("echo", "x" x 100_000);
is(length($out), 100_001, "100 000 characters captured whole");
is($err, "", "output does not reach the error text");

($status, $out, $err) = Helvane::perlcmdext::exec("fail", "e" x 5000);
is($out, "", "error text does not reach the output");
like($err, qr/e{5000}\n\z/, "long error text captured whole");

is(scalar Helvane::perlcmdext::exec("cachestate"), "caches on\n", "the VOB library's caches are on while a command runs");

my @several = map { scalar Helvane::perlcmdext::exec("echo $_") } 1 .. 3;
is_deeply(\@several, ["1\n", "2\n", "3\n"], "each command starts with empty buffers");

eval { Helvane::perlcmdext::exec() };
like($@, qr/^Usage: Helvane::perlcmdext::exec/, "exec with no argument croaks with its usage");

done_testing();
