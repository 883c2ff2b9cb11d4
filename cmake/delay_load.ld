/* Delay-import data (cmake/delay_import_lib.py moves it to .didat$ sections): kept whole when
   unused sections are dropped, each array ordered by member name as ld orders import tables
   (head, functions, tail), so that the name table runs parallel to the address table. */
SECTIONS
{
  .didat BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.didat$2))
    KEEP (SORT(*)(.didat$3))
    KEEP (SORT(*)(.didat$4))
    KEEP (SORT(*)(.didat$5))
    KEEP (SORT(*)(.didat$6))
    KEEP (SORT(*)(.didat$7))
  }
}
INSERT AFTER .data;
