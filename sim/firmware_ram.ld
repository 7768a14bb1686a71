/* Gathers the firmware's initialised and zero-initialised data into one
   section, fw_ram, so that a power-on can restore it like the start-up code of
   the controller does. */
SECTIONS
{
  fw_ram : { *(.data .data.* .bss .bss.* COMMON) }
}
