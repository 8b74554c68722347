/* Collecting the message layer's output for showing it later (a GUI prompt). */
#ifndef SUMLIB_SUM_IMSG_H
#define SUMLIB_SUM_IMSG_H

#include <cstddef>
#include <memory>
#include <string>

/* While installed, every message of kinds 0 to 7 and 10 is kept, in order and with its
 * prefix, instead of being printed; traces go to the default trace output. Installing saves the
 * process-wide output table and uninstalling (or destroying the collector) restores it, so
 * collectors nest when uninstalled in reverse order. Safe to print from several threads. */
class SUM_ImsgRedirector {
public:
    SUM_ImsgRedirector();
    ~SUM_ImsgRedirector();
    SUM_ImsgRedirector(const SUM_ImsgRedirector &) = delete;
    SUM_ImsgRedirector &operator=(const SUM_ImsgRedirector &) = delete;

    /* Starts collecting; a second install while installed does nothing. */
    void install();
    /* Stops collecting and restores the saved table; the collected messages stay. */
    void uninstall();
    bool installed() const;

    /* Number of messages collected so far. */
    std::size_t count() const;
    /* The collected messages joined in order (each carries its own line end). */
    std::string text() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

#endif
