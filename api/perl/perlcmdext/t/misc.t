# cmdstat, version and unsetview.
use strict;
use warnings;
use Test::More;
use Helvane::perlcmdext;

my @inc = map { "-I$_" } @INC;

# Runs a Perl snippet with the module loaded; its standard output, standard error and exit code.
sub run_perl {
    my ($code) = @_;
    my $err_file = "perlcmdext_misc_$$.err";
    open(my $pipe, "-|", $^X, @inc, "-MHelvane::perlcmdext", "-e", "open(STDERR, '>', '$err_file') or die; $code")
        or die "cannot run perl: $!";
    my $out = do { local $/; <$pipe> };
    close($pipe);
    my $code_status = $? >> 8;
    open(my $fh, "<", $err_file) or die "no error file: $!";
    my $err = do { local $/; <$fh> };
    close($fh);
    unlink($err_file);
    return ($out, $err, $code_status);
}

my ($out, $err) = run_perl('print Helvane::perlcmdext::unsetview(), Helvane::perlcmdext::unsetview(bless {}, "Any")');
is($out, "11", "unsetview returns 1");
is($err, "ERROR: unsetview() not available in Win32\n" x 2, "no argument or one object: the error text");

($out, $err) = run_perl('print Helvane::perlcmdext::unsetview(1, 2), Helvane::perlcmdext::unsetview("plain")');
is($out, "11", "unsetview returns 1");
is($err, "WARNING: View was not unset. Usage: unsetview()\n" x 2, "other arguments: the usage warning");

eval { &Helvane::perlcmdext::cmdstat(1) };
like($@, qr/^Usage: Helvane::perlcmdext::cmdstat\(\)/, "cmdstat with an argument dies with the usage error");
eval { &Helvane::perlcmdext::version(1) };
like($@, qr/^Usage: Helvane::perlcmdext::version\(\)/, "version with an argument dies with the usage error");
ok(!defined eval "Helvane::perlcmdext::cmdstat(1); 1", "the prototype refuses arguments at compile time");
like($@, qr/Too many arguments for Helvane::perlcmdext::cmdstat/, "compile-time refusal names the subroutine");
is(prototype("Helvane::perlcmdext::exec"), ";\@", "exec prototype");
is(prototype("Helvane::perlcmdext::unsetview"), ";\@", "unsetview prototype");
is(prototype("Helvane::perlcmdext::cmdstat"), "", "cmdstat prototype");
is(prototype("Helvane::perlcmdext::version"), "", "version prototype");

($out) = run_perl('$| = 1; my $r = Helvane::perlcmdext::version(); print "returned $r\n"');
my @lines = split /\n/, $out;
is(pop(@lines), "returned 1", "version returns 1");
my @names = qw(admproplib fsrvclilib cmbuildlib cmdlib cmdsynlib credmaplib dbwirelib kssvclib fkadmlib
               replinfolib vvfsclilib squidadlib squidcorelib sumlib sumcmdlib cmilib jsonlib tbssvclib
               viewclilib vobstorlib xdrlib);
is(scalar @lines, 21, "21 version lines");
is_deeply([map { (split ' ', $_)[0] } @lines], \@names, "libraries in their order");
my @bad = grep { !/^(\S+) {1,}\S+ \(.+\)$/ || index($_, " ", 0) != length((split ' ', $_)[0]) || substr($_, 33, 1) ne " " } @lines;
is_deeply(\@bad, [], "each line: name padded to 33, version, build date in parentheses");

# Output printed after a command is not captured any more.
($out) = run_perl('$| = 1; my $t = Helvane::perlcmdext::exec("echo a"); Helvane::perlcmdext::version(); print "t=$t"');
like($out, qr/^admproplib .*t=a\n\z/s, "the message layer's output is restored after a command");

# The boot function refuses a module file of another version.
my $mismatch = q{package Helvane::perlcmdext; our $VERSION = "1.12"; require XSLoader;
                 eval { XSLoader::load("Helvane::perlcmdext", "1.12") }; print $@};
open(my $pipe, "-|", $^X, @inc, "-e", $mismatch) or die "cannot run perl: $!";
my $refusal = do { local $/; <$pipe> };
close($pipe);
like($refusal, qr/version 1\.1[12] does not match .*1\.1[12]/, "version mismatch at load is refused");

done_testing();
