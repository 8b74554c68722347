# exec on objects: capture switches, the status key, derived classes, tracing.
use strict;
use warnings;
use Test::More;
use Helvane::perlcmdext;

package My::Derived { our @ISA = ("Helvane::perlcmdext"); }
package Unrelated { }

my $quiet = bless {outfunc => 0}, "Helvane::perlcmdext";
my $value = Helvane::perlcmdext::exec($quiet, "echo", "hidden");
is($value, undef, "outfunc 0: scalar exec of a success returns undef");
my @list = Helvane::perlcmdext::exec(bless({errfunc => 0, outfunc => 1}, "Helvane::perlcmdext"), "echo shown");
is_deeply(\@list, [0, "shown\n"], "errfunc 0: the list holds no error text");

for my $class ("Helvane::perlcmdext", "My::Derived") {
    my $obj = bless {status => undef, errfunc => 1}, $class;
    my @r = Helvane::perlcmdext::exec($obj, "fail", "2", "x");
    is($obj->{status}, 1, "$class: status key holds 1 after a failure");
    is($r[0], 1, "$class: list status");
    Helvane::perlcmdext::exec($obj, "echo y");
    is($obj->{status}, 0, "$class: status key holds 0 after a success");
}

my $plain = bless {}, "My::Derived";
is(scalar Helvane::perlcmdext::exec($plain, "echo", "a b"), "a b\n", "words after the object");
ok(!exists $plain->{status}, "no status key is created");

my $derived_quiet = bless {outfunc => 0}, "My::Derived";
is(scalar Helvane::perlcmdext::exec($derived_quiet, "echo z"), undef, "derived class honours outfunc");

my $other = bless {outfunc => 0, status => 5}, "Unrelated";
is(scalar Helvane::perlcmdext::exec($other, "echo kept"), "kept\n", "an object of another class: both streams captured");
is($other->{status}, 0, "status key set on any hash object");

my $array_object = bless [], "Helvane::perlcmdext";
is(scalar Helvane::perlcmdext::exec($array_object, "echo arr"), "arr\n", "an object that is no hash has no keys");

package Boom { use overload '""' => sub { die "boom\n" }; }
eval { Helvane::perlcmdext::exec("echo", bless({}, "Boom")) };
is($@, "boom\n", "a word whose string value dies: exec dies with it");
is(scalar Helvane::perlcmdext::exec("echo after"), "after\n", "and the next command runs normally");

# Tracing goes to standard output.
my $script = q{
    use Helvane::perlcmdext;
    package D { our @ISA = ("Helvane::perlcmdext"); }
    Helvane::perlcmdext::exec(bless({debug => 1}, "D"), "echo", "w1");
    Helvane::perlcmdext::exec(bless({debug => 1}, "X"), "echo w2");
};
my @inc = map { "-I$_" } @INC;
open(my $pipe, "-|", $^X, @inc, "-e", $script) or die "cannot run perl: $!";
my $trace = do { local $/; <$pipe> };
close($pipe);
like($trace, qr/^Object D=HASH\(0x[0-9a-f]+\)\nDerived from Helvane::perlcmdext\nargv\[1\] echo\nargv\[2\] w1\n/,
     "trace of a derived object");
like($trace, qr/Object X=HASH\(0x[0-9a-f]+\)\npkg_p: Not Helvane::perlcmdext: X=HASH\(0x[0-9a-f]+\)\nargv\[1\] echo w2\n/,
     "trace of an object of another class");

done_testing();
