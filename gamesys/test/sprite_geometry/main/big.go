components {
  id: "sprite"
  component: "/main/big.spritec"
}
