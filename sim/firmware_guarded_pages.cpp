// Puts the firmware's section fw_ram_guarded (firmware_ram.ld) on a page
// boundary: the guard on its pages covers the variables gathered there and
// nothing else. Linked into the firmware image; no firmware code refers to it.
alignas(4096)
    __attribute__((section(".bss.fw_ram_guarded_start"), used)) static char fw_ram_guarded_start;
