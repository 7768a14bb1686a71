# Relative standard deviation of consecutive 1 s F1 results over the input
# frequency, for resolution modes 0, 2 and 4, with the quantization limits of
# the time base as lines. The data file holds one block per mode (0, 2, 4),
# columns: 1 input Hz as set, 8 relative std dev, 9 two-point limit,
# 10 regression limit, 11 rounding to the last shown digit.
#
#   gnuplot -e "datafile='docs/resolution.dat'; outfile='docs/resolution.svg'; setup='...'" \
#     bench/resolution.gp
if (!exists("datafile")) datafile = 'docs/resolution.dat'
if (!exists("outfile")) outfile = 'docs/resolution.svg'
if (!exists("setup")) setup = ''

set terminal svg size 960,640 dynamic enhanced font 'sans,13'
set output outfile
set title "F1 resolution: spread of consecutive results\n{/*0.8 ".setup."}"
set logscale xy
set format x '10^{%L}'
set format y '10^{%L}'
set xrange [700:7e7]
set yrange [1e-13:1e-6]
set xlabel 'input frequency / Hz'
set ylabel 'standard deviation / frequency'
set grid xtics ytics mxtics mytics lc rgb '#dddddd'
set key inside top left vertical maxrows 4 box opaque samplen 2 font ',11'

plot datafile index 0 using 1:9 with lines lw 2 dt 2 lc rgb '#1f77b4' title 'two-point limit', \
     '' index 1 using 1:10 with lines lw 2 dt 2 lc rgb '#d62728' title 'regression limit, mode 2', \
     '' index 2 using 1:10 with lines lw 1 dt 3 lc rgb '#2ca02c' title 'regression limit, mode 4', \
     '' index 0 using 1:11 with lines lw 1 lc rgb '#999999' title 'rounding to 12 digits (rms)', \
     '' index 0 using 1:8 with points pt 7 ps 0.8 lc rgb '#1f77b4' title 'mode 0 (two-point, 170 MHz)', \
     '' index 1 using 1:8 with points pt 5 ps 0.8 lc rgb '#d62728' title 'mode 2 (regression, 170 MHz)', \
     '' index 2 using 1:8 with points pt 9 ps 1.0 lc rgb '#2ca02c' title 'mode 4 (regression, auto clock)'
