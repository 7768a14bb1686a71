/* Gathers the firmware's initialised and zero-initialised data into one
   section, fw_ram, so that a power-on can restore it like the start-up code of
   the controller does. What is large and rarely written gets whole pages of
   its own, fw_ram_guarded: the skips guard it against writes instead of
   comparing it. That is the 1-PPS filter (written once a second), the serial
   rings (written per byte sent or received) and the constant tables that hold
   pointers (never written once the loader has relocated them). Each variable
   is a section of its own (-fdata-sections), so the first rule that names it
   takes it. A page-aligned marker (firmware_guarded_pages.cpp) aligns the
   whole section, the end is padded to a whole page; data comes before bss,
   so the section stays one of initialised data without a warning. */
SECTIONS
{
  fw_ram_guarded : {
    *(.data.rel.ro .data.rel.ro.*)
    *(.bss.fw_ram_guarded_start)
    *(.bss.gps_fil)
    *(.bss._ZL16usart2_rx_puffer .bss._ZL16usart2_tx_puffer .bss._ZL17usart2_rx_luecken)
    . = ALIGN(4096);
  }
  fw_ram : { *(.data .data.* .bss .bss.* COMMON) }
}
