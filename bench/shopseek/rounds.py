"""The rounds of a paired tmux bench: WORK/rounds.txt, a line "SIDE KIND MS"
for each figure taken, and the median [range] its summary prints."""
import collections
import statistics


def read(work):
    """The figures by (side, kind), in the order of the rounds."""
    ms = collections.defaultdict(list)
    for line in open(work + "/rounds.txt"):
        side, kind, value = line.split()
        ms[side, kind].append(float(value))
    return ms


def figure(v):
    return "%7.2f ms [%.2f - %.2f]" % (statistics.median(v), min(v), max(v))


def ratio(after, before):
    """after/before, round by round: median [range]."""
    r = [a / b for a, b in zip(after, before)]
    return "%.3f [%.3f - %.3f]" % (statistics.median(r), min(r), max(r))
