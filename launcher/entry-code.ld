/* The start-up and shutdown code and the PLT, which every run executes, go before the
   code instead of after it: beside the functions laid out first, not in a block of code
   that never runs. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
