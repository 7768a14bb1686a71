# The rms error of the 1-PPS-calibrated time base against the filter length,
# one block of the data file per receiver jitter, with the limit of each.
#   gnuplot -e "data='docs/calibration.dat'; out='docs/calibration.svg'" bench/calibration.gp
set terminal svg size 800,560 dynamic font "sans,12"
set output out
set logscale xy
set format y "10^{%T}"
set xlabel "filter length L (s)"
set ylabel "rms relative error of the time base"
set key top right
set grid
set title "1-PPS calibration: error after the filter is full, and (sqrt(2) sigma + 1 tick) / L"
plot for [i=0:2] data index i using 2:4 with linespoints pt 7 lc i+1 \
       title sprintf("%s ns rms", word("5 20 50", i+1)), \
     for [i=0:2] data index i using 2:5 with lines dt 2 lc i+1 notitle
