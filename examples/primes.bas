1 ' primes.bas - The sieve of Eratosthenes.
2 ' Finds every prime below 10000 with the array @ as the sieve: @(i) is
3 ' set to 1 once i is known to have a divisor. Shows the array, nested
4 ' FOR loops with STEP, IF ... THEN FOR on one line, and LOCATE to lay
5 ' out columns. The primes below 200 go to the screen, the counts to the
6 ' console with DEBUG. Buttons: none; it ends by itself.
10 N=10000
20 cls: print "Sieving the numbers to "; N; "..."
30 for i=2 to N: @(i)=0: next
40 ' Crossing out starts at i*i: smaller multiples have a smaller factor.
50 for i=2 to 100: if @(i)=0 then for j=i*i to N step i: @(j)=1: next
60 next
100 cls: print "The primes below 200:"
110 C=0: L=1000
120 for i=2 to N
130 if @(i)=0 then C=C+1: P=i: if i<200 then k=C-1: locate (k-k/7*7)*4, 2+k/7: print i;
140 if i=L-1 then debug "below ";L;": ";C;" primes": L=L+1000
150 next
160 locate 0,10: print C; " primes below "; N
170 print "The largest is "; P
