// TEXT: the greeting and the scroll text of KOB2. In the scroller "^" shows
// as a gap and " " as a red ball.
#include "content/text.h"

// Only indices 1..29 are ever shown.
extern const char greet_text[greet_text_length] = "^^^^QUELLSTANDIAN^ENGINEERS!^^^^^^^^^^^^^^^^^^^^^^^^^^^^         ";

extern const char text[text_length] = " HI! COMIN TO YOU FROM KOB! NO COOLER SCHOOL EXISTS.  NOW WHATS A "
                                      "SCHOOL WITHOUT AN ATTRACTIVE LOGO? AHH... KINDA NICE EH? YES YES ^^ NO "
                                      "SOUNDBLASTER ^^ OH WELL. LIVE WITHOUT IT! RIGHT NOW ALL I CAN GET MINE "
                                      "TO PRODUCE IS STRANGE HISSING SOUNDS BUT THIS WILL BE FIXED IN THE "
                                      "FUTURE RELEASES OF KOB DEMOS. THIS LITTLE NUMBER MARKS MY FIRST PIECE "
                                      "OF SOFTWARE THAT I AM POSTING TO THE VARIOUS REPUTABLE ARCHIVES! I AM "
                                      "SOOO HAPPY. HEY WATCH FOR FUTURE STUFF FROM US. I PROMISE IT WILL BE "
                                      "MUCH BETTER! AFTER ALL I HAVE ONLY BEEN CODING FOR ONE MONTH NOW. "
                                      "GOODBYE!.....^^^^^^^^THIS MESSAGE REPEATS^^^^^^^^^^^^^^^^^^^^^^^";
